/*
 * Runs the server's connection tasks on a fixed set of threads fed from a bounded deque: enqueue
 * blocks the caller while the deque holds `limit_` tasks, and each worker pops one, frees a slot
 * with room_ and runs it outside the lock, so a slow task never holds up enqueue or the other
 * workers.
 */
#include "escl/bounded_pool.h"

namespace escl {

BoundedPool::BoundedPool(size_t threads, size_t queued) : limit_(queued) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

BoundedPool::~BoundedPool() { shutdown(); }

void BoundedPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || tasks_.size() < limit_; });
    tasks_.push_back(std::move(fn));
    ready_.notify_one();
}

void BoundedPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit shutdown, returns here because
        // the threads are already joined and cleared.
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void BoundedPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // Queued connections are still served on shutdown: each task
            // owns a socket that only running it closes.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            room_.notify_one();
        }
        task();
    }
}

}  // namespace escl
