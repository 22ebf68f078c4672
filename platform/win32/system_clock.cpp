// GetTickCount64 advances in steps of the system timer (about 16 ms), and
// Sleep may end before the time asked for when that is below one step; the
// engine's waits must last at least what they ask, so the clock reads the
// performance counter and a sleep lasts until that has moved on far enough.
#include <windows.h>

#include "platform/clock.h"

namespace zrt::platform {
namespace {

class Win32Clock final : public ClockSource {
public:
    Win32Clock() { ::QueryPerformanceFrequency(&frequency_); }

    void sleepMs(uint32_t ms) override {
        if (ms == 0) {
            ::Sleep(0);
            return;
        }
        const uint64_t end = nowMs() + ms;
        ::Sleep(ms);
        for (uint64_t now = nowMs(); now < end; now = nowMs()) ::Sleep(static_cast<DWORD>(end - now));
    }

    uint64_t nowMs() override {
        LARGE_INTEGER counter;
        ::QueryPerformanceCounter(&counter);
        const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
        const uint64_t perSecond = static_cast<uint64_t>(frequency_.QuadPart);
        // Split so that the product cannot overflow.
        return ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
    }

private:
    LARGE_INTEGER frequency_{};
};

}  // namespace

ClockSource& SystemClock() {
    static Win32Clock clock;
    return clock;
}

}  // namespace zrt::platform
