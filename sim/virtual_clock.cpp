#include "sim/virtual_clock.h"

#include <chrono>
#include <thread>

namespace zrt::sim {
namespace {

// How long a sleep waits in real time for the other threads' turn. A thread
// that is blocked elsewhere (on a lock, or by a test that stops sleeping)
// costs this much a sleep, no more.
constexpr auto kTurnWait = std::chrono::microseconds(100);

// A thread's place in the turns of the clock it last slept on; leaving it
// (another clock, or the thread's end) lets the others go on without it.
struct Membership {
    std::weak_ptr<VirtualClock::Turns> turns;
    uint64_t mine = 0;          // this thread's sleeps on `turns`
    uint64_t othersSeen = 0;    // the others' sleeps at this thread's last one
    ~Membership() { leave(); }
    void leave() {
        if (auto t = turns.lock()) {
            std::lock_guard<std::mutex> lock(t->mutex);
            --t->threads;
            t->releaseIfAllAsleep();
        }
        turns.reset();
        mine = othersSeen = 0;
    }
};

thread_local Membership membership;

}  // namespace

void VirtualClock::Turns::releaseIfAllAsleep() {
    if (asleep > 0 && asleep >= threads) {
        ++round;
        changed.notify_all();
    }
}

VirtualClock::VirtualClock(std::function<void(uint32_t)> advanceMs, std::function<uint64_t()> nowMs)
    : advanceMs_(std::move(advanceMs)), nowMs_(std::move(nowMs)), turns_(std::make_shared<Turns>()) {}

void VirtualClock::joinTurns() {
    if (membership.turns.lock() == turns_) return;
    membership.leave();
    std::lock_guard<std::mutex> lock(turns_->mutex);
    ++turns_->threads;
    membership.turns = turns_;
}

void VirtualClock::sleepMs(uint32_t ms) {
    joinTurns();
    {
        std::unique_lock<std::mutex> lock(turns_->mutex);
        const uint64_t others = turns_->sleeps - membership.mine;
        ++turns_->sleeps;
        ++membership.mine;
        if (others == membership.othersSeen && turns_->threads > 1) {
            const uint64_t round = turns_->round;
            ++turns_->asleep;
            turns_->releaseIfAllAsleep();
            turns_->changed.wait_for(lock, kTurnWait, [&] { return turns_->round != round; });
            --turns_->asleep;
        } else {
            // Someone waiting for this thread's turn may go on.
            ++turns_->asleep;
            turns_->releaseIfAllAsleep();
            --turns_->asleep;
        }
        membership.othersSeen = turns_->sleeps - membership.mine;
    }
    if (ms > 0) advanceMs_(ms);
    std::this_thread::yield();
}

}  // namespace zrt::sim
