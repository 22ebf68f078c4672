// The clock that an open virtual scanner installs: every sleep of the engine
// advances the scanner's time at once, so waits cost no wall time.
//
// The engine runs two threads against the scanner while a scan is read (the
// caller and the reader). If one of them sleeps while the other has not had
// the processor, virtual time would run on without the other ever looking,
// and a busy host would make the scanner look slow. So a sleep of a thread
// that has seen no sleep of the others since its own last one first waits,
// for a moment of real time at most, until every thread that sleeps on this
// clock is asleep (or has ended), like a barrier: time moves on only when
// each of them has had its turn. Threads that take turns anyway pass at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/clock.h"

namespace zrt::sim {

class VirtualClock final : public platform::ClockSource {
public:
    VirtualClock(std::function<void(uint32_t)> advanceMs, std::function<uint64_t()> nowMs);

    void sleepMs(uint32_t ms) override;
    uint64_t nowMs() override { return nowMs_(); }

    // The threads that take turns: those that have slept on this clock and
    // not yet ended.
    struct Turns {
        std::mutex mutex;
        std::condition_variable changed;
        int threads = 0;
        int asleep = 0;
        uint64_t round = 0;
        uint64_t sleeps = 0;        // by every thread, ever
        void releaseIfAllAsleep();  // with `mutex` held
    };

private:
    void joinTurns();

    std::function<void(uint32_t)> advanceMs_;
    std::function<uint64_t()> nowMs_;
    std::shared_ptr<Turns> turns_;
};

}  // namespace zrt::sim
