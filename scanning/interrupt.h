// SIGINT and SIGTERM end a scan cleanly: the handler only notes the signal,
// and the tool checks for it after every call into the engine, stops the
// scan with StopScanEx and unwinds, which removes the partial file.
#pragma once

namespace zrt::scanning {

void InstallInterruptHandlers();
bool Interrupted();
// The signal that arrived, or 0.
int InterruptSignal();
// Throws Interruption when a signal has arrived.
void ThrowIfInterrupted();

struct Interruption {};

}  // namespace zrt::scanning
