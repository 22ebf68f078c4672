/*
 * Wraps std::thread and std::recursive_mutex so that blocking waits go through the installed
 * clock. Under a clock that runs threads in turn, join and a contended lock poll a condition
 * through waitUntil instead of blocking, and unlock tells the clock to check its waiters again.
 */
#include "platform/threads.h"

#include <system_error>

namespace zrt::platform {

Thread::~Thread() {
    if (joinable()) join();
}

bool Thread::start(const char* name, std::function<void()> body) {
    std::shared_ptr<ThreadTurn> turn = CurrentClock().threadStarting(name);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        thread_ = std::thread([turn, ended, body = std::move(body)] {
            if (turn) turn->begin();
            body();
            // The flag is set before the turn ends, so a join waiting through the clock finds it
            // true once the turn passes on.
            ended->store(true, std::memory_order_release);
            if (turn) turn->end();
        });
    } catch (const std::system_error&) {
        // The turn asked for before creation is handed back when no thread could be made.
        if (turn) turn->abandon();
        return false;
    }
    ended_ = std::move(ended);
    return true;
}

void Thread::join() {
    ClockSource& clock = CurrentClock();
    if (clock.runsThreadsInTurn()) {
        const std::shared_ptr<std::atomic<bool>> ended = ended_;
        clock.waitUntil([&ended] { return ended->load(std::memory_order_acquire); }, "joining a thread");
    }
    thread_.join();
}

void Mutex::lock() {
    if (mutex_.try_lock()) return;
    ClockSource& clock = CurrentClock();
    if (!clock.runsThreadsInTurn()) {
        mutex_.lock();
        return;
    }
    clock.waitUntil([this] { return mutex_.try_lock(); }, "waiting for a lock");
}

void Mutex::unlock() {
    mutex_.unlock();
    CurrentClock().notifyWaiters();
}

}  // namespace zrt::platform
