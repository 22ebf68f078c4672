// What a calibration answers for. The engine keeps one calibration per
// rounded resolution and light source, and answers for the scan set up
// last: the calibration status, and a mode-3 calibration that calibrates
// exactly what that scan will load. Front ends set a scan up to ask.
#pragma once

#include <cstdint>
#include <vector>

#include "scanning/scanner_session.h"

namespace zrt::scanning {

// Sets up a scan at `resolution` at the corner of the glass or of the film
// area. False when the engine refuses it (a resolution the source cannot
// scan at).
bool SetUpScanAt(ScannerSession& session, bool film, uint16_t resolution);

// The horizontal resolutions the scanner offers, once each, in order.
std::vector<uint16_t> OfferedResolutions(const ScannerAreas& areas);

}  // namespace zrt::scanning
