// Opening the scanner and setting it up: the work of FindScannerEx, run with
// the busy lock held.
#pragma once

#include <memory>

#include "engine/domain/status_codes.h"
#include "engine/transport/transport.h"

namespace zrt {

struct ScannerEngine;

// Opens `path` (with `transport` when given, else the one the path names),
// checks that the carriage is idle and runs SetUpDevice. Sets DeviceOpened
// while the device is open; a failure closes it again. Returns the status
// of the first failing step.
StatusCode OpenScanner(ScannerEngine& engine, const char* path, std::unique_ptr<Transport> transport = nullptr);

}  // namespace zrt
