/*
 * Sends SleepMs and NowMs to the installed clock, else the operating system's; the release store
 * and acquire load let a thread that sees a newly installed clock also see its setup.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace zrt::platform {
namespace {
std::atomic<ClockSource*> g_installed{nullptr};
}

void InstallClock(ClockSource* source) { g_installed.store(source, std::memory_order_release); }

ClockSource* InstalledClock() { return g_installed.load(std::memory_order_acquire); }

ClockSource& CurrentClock() {
    ClockSource* source = InstalledClock();
    return source ? *source : SystemClock();
}

void SleepMs(uint32_t ms) { CurrentClock().sleepMs(ms); }

uint64_t NowMs() { return CurrentClock().nowMs(); }

// Polls ready() between yields, with no sleep and no time limit.
void ClockSource::waitUntil(const std::function<bool()>& ready, const char*) {
    while (!ready()) std::this_thread::yield();
}

}  // namespace zrt::platform
