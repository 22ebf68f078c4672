// The server's worker threads with a bounded queue: when every worker is
// busy and the queue is full, the listening thread waits, so further
// connections wait in the kernel's backlog instead of in memory.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace escl {

class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(size_t threads, size_t queued);
    ~BoundedPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work();
    size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace escl
