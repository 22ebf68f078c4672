// The engine explains a failed open only through its debug log (ZRT_DEBUG,
// ZRT_DEBUG_FILE). Unless the user asked for the log themselves, the tool
// turns it on at level 1 into a private temporary file before the first
// call into the engine, and reads from it why FindScannerEx failed.
#pragma once

#include <cstdint>
#include <string>

namespace zrt::scanning {

// Call before any export; removes its file when the process exits.
void ArmDebugLogCapture();

// Where the log file stands now, to read what the next call adds.
uint64_t DebugLogMark();

// The reasons the engine logged for a failed open since `mark`, joined by
// "; ", or "" when there are none (or the log goes elsewhere).
std::string OpenFailureReason(uint64_t mark);

}  // namespace zrt::scanning
