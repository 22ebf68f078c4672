// The one clock every wait of the engine goes through.
//
// The engine never sleeps on its own: it calls SleepMs and NowMs, which go to
// the installed ClockSource. By default that is the operating system's
// monotonic clock; the virtual scanner installs a source of virtual time so
// that a power-up or a page scan runs in seconds of wall time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zrt::platform {

// A started thread's place in the turns of a clock that runs threads one at
// a time. begin() runs first in the new thread and returns when it is that
// thread's turn; end() runs last and hands the turn on.
class ThreadTurn {
public:
    virtual ~ThreadTurn() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // The thread could not be created: its place is given up.
    virtual void abandon() = 0;
};

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Waits `ms` milliseconds of this clock's time; 0 yields the processor.
    virtual void sleepMs(uint32_t ms) = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual uint64_t nowMs() = 0;

    // A clock of virtual time (the virtual scanner's) runs the threads that
    // use it one at a time, and moves its time on only when none of them can
    // run. It must then see every thread start and every wait for another
    // thread: platform/threads.h reports them through the calls below. The
    // operating system's clock needs none of it.
    virtual bool runsThreadsInTurn() { return false; }
    // Called by a thread about to start another; null when not needed.
    virtual std::shared_ptr<ThreadTurn> threadStarting(const char* /*name*/) { return nullptr; }
    // Returns once `ready()` holds; `what` names the wait for diagnostics.
    virtual void waitUntil(const std::function<bool()>& ready, const char* what);
    // Something a waiting thread waits for may have changed.
    virtual void notifyWaiters() {}
};

void SleepMs(uint32_t ms);
uint64_t NowMs();

// Installs `source` as the process clock; nullptr restores the system clock.
// The caller keeps ownership and must uninstall before destroying it.
void InstallClock(ClockSource* source);
ClockSource* InstalledClock();

// The installed clock, else the operating system's.
ClockSource& CurrentClock();

// The operating system's clock, whatever is installed.
ClockSource& SystemClock();

}  // namespace zrt::platform
