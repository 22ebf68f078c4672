// Threads and locks whose waits the installed clock can see.
//
// Under a clock that runs threads in turn (virtual time), a thread that
// blocks on a lock or in a join without saying so would keep the turn from
// the very thread it waits for. These helpers report such waits to the
// clock; under the operating system's clock they are a plain std::thread
// and std::recursive_mutex.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace zrt::platform {

class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // Runs `body` on a new thread; false when none could be created.
    bool start(const char* name, std::function<void()> body);
    bool joinable() const { return thread_.joinable(); }
    void join();

private:
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> ended_;
};

// A recursive lock (usable with std::lock_guard).
class Mutex {
public:
    void lock();
    bool try_lock() { return mutex_.try_lock(); }
    void unlock();

private:
    std::recursive_mutex mutex_;
};

}  // namespace zrt::platform
