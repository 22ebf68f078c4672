/*
 * Opens the scanner device and prepares it. After the open, OpenScanner checks that the carriage
 * is idle and runs SetUpDevice, and CloseAfterFailure undoes the open on any later failure.
 */
#include "engine/control/find_scanner.h"

#include <string>

#include "engine/control/device_setup.h"
#include "engine/core/scanner_engine.h"

namespace zrt {
namespace {

// Returns the status it is given, so callers pass each failure through unchanged.
StatusCode CloseAfterFailure(ScannerEngine& engine, StatusCode status) {
    engine.device.closeDevice();
    engine.process.DeviceOpened = 0;
    return status;
}

}  // namespace

StatusCode OpenScanner(ScannerEngine& engine, const char* path, std::unique_ptr<Transport> transport) {
    // A null path fails as OpenFailed without any open attempt, and DeviceOpened is left as it
    // was.
    const std::string devicePath = path != nullptr ? path : "";
    const bool opened = path != nullptr && (transport ? engine.device.openDevice(devicePath, std::move(transport))
                                                      : engine.device.openDevice(devicePath));
    if (!opened) return status::OpenFailed;
    engine.process.DeviceOpened = 1;

    bool busy = false;
    const StatusCode motion = engine.device.readMotionBusy(busy, 0);
    if (motion != status::Ok) return CloseAfterFailure(engine, motion);
    if (busy) return CloseAfterFailure(engine, status::DeviceActive);
    const StatusCode setUp = SetUpDevice(engine);
    if (setUp != status::Ok) return CloseAfterFailure(engine, setUp);
    return status::Ok;
}

}  // namespace zrt
