#include "scanning/interrupt.h"

#include <csignal>

namespace zrt::scanning {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signal) {
    g_signal = signal;
    // A second Ctrl-C ends the process at once, as users expect when the
    // first seems to hang (a calibration runs a few seconds to its end).
    std::signal(signal, SIG_DFL);
}

}  // namespace

void InstallInterruptHandlers() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
}

bool Interrupted() { return g_signal != 0; }

int InterruptSignal() { return g_signal; }

void ThrowIfInterrupted() {
    if (g_signal != 0) throw Interruption{};
}

}  // namespace zrt::scanning
