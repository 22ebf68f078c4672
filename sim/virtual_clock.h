// The clock that an open virtual scanner installs: virtual time that moves
// only when every thread using the scanner waits for it, so waits cost no
// wall time and a run depends on the calls made, never on the host's load.
//
// The threads that use the scanner (the caller, the engine's scan reader,
// a test's own threads) take turns: one runs at a time, and it keeps the
// turn until it sleeps, waits for another of them (a lock, a join) or
// ends. A thread joins the turns at its first sleep, wait or exchange with
// the model; a thread started through platform::Thread joins when it is
// started. When the running thread gives up the turn, the next thread ready
// to run takes it, in the order they became ready; when none is ready, time
// jumps to the earliest wake-up and the sleepers due then wake in the order
// of their wake-up times, then of their joining. The same calls therefore
// give the same virtual times, exchanges and bytes on every run.
//
// A state in which no thread can run, or in which one keeps the turn from
// the others, for longer than two minutes of real time (ZRT_SIM_STALL_SECONDS)
// is a fault of the program under test: the clock then describes every
// thread and where it waits, and calls the stall handler, which by default
// writes that to standard error and aborts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace zrt::sim {

class VirtualClock final : public platform::ClockSource {
public:
    VirtualClock(std::function<void(uint64_t)> advanceNs, std::function<uint64_t()> nowNs);
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void sleepMs(uint32_t ms) override;
    uint64_t nowMs() override;
    bool runsThreadsInTurn() override { return true; }
    std::shared_ptr<platform::ThreadTurn> threadStarting(const char* name) override;
    void waitUntil(const std::function<bool()>& ready, const char* what) override;
    void notifyWaiters() override;

    // Makes the calling thread the running one, waiting for its turn. Every
    // exchange with the model comes through here while this clock is
    // installed, so exchanges come in the order of the turns.
    void takeTurn();

    // The turns begin with the model's connection and end with it; while
    // closed, a sleep just moves the model's time on.
    void open();
    void close();

    // Every thread in the turns and what it does, one line each.
    std::string describe() const;

    // How long a stall may last before it is reported (default: two minutes,
    // or ZRT_SIM_STALL_SECONDS). It is noticed within a second after.
    void setStallLimit(std::chrono::milliseconds limit);

    using StallHandler = std::function<void(const std::string& description)>;
    // Null restores the default (standard error, then abort).
    static void setStallHandler(StallHandler handler);

    struct Turns;

private:
    std::shared_ptr<Turns> turns_;
};

}  // namespace zrt::sim
