// The exports that need nothing above the registers: status queries, the
// fixed answers, the device close and direct register access.
#include "engine/api/export_support.h"
#include "engine/core/scanner_engine.h"
#include "zrtl5617.h"

using zrt::Engine;
using zrt::LastStatus;
using zrt::LogExport;

namespace {
constexpr uint16_t kAbilityBufferSize = ZRTL5617_ABILITY_BUFFER_SIZE;
}

// A null output pointer is a caller fault the library cannot store into; it
// is answered with 0 rather than a crash or a false success.

extern "C" ZRTL5617_API int32_t ZRTL5617_CALL GetScannerStatus(ZrtHandle, uint16_t* status) {
    if (!status) return LogExport(1, "GetScannerStatus", 0, "null");
    *status = LastStatus();
    // Asked after every failure and often in between: level 2.
    return LogExport(2, "GetScannerStatus", 1, "%s", "");
}

extern "C" ZRTL5617_API int32_t ZRTL5617_CALL GetADFMode(ZrtHandle, uint8_t* mode) {
    if (!mode) return LogExport(1, "GetADFMode", 0, "null");
    *mode = 0;  // no document feeder
    return LogExport(1, "GetADFMode", 1, "-> 0");
}

extern "C" ZRTL5617_API int32_t ZRTL5617_CALL GetKelvoAPIVersion(ZrtHandle, uint32_t* version) {
    if (!version) return LogExport(1, "GetKelvoAPIVersion", 0, "null");
    *version = 0;
    return LogExport(1, "GetKelvoAPIVersion", 1, "-> 0");
}

extern "C" ZRTL5617_API int32_t ZRTL5617_CALL GetScannerAbilitySize(ZrtHandle, uint16_t* size) {
    if (!size) return LogExport(1, "GetScannerAbilitySize", 0, "null");
    *size = kAbilityBufferSize;
    return LogExport(1, "GetScannerAbilitySize", 1, "-> %u", static_cast<unsigned>(kAbilityBufferSize));
}

// Powers nothing down and keeps the engine's buffers: the next FindScannerEx
// starts from an allocated engine.
extern "C" ZRTL5617_API int32_t ZRTL5617_CALL TerminateScanner(ZrtHandle) {
    zrt::BusyLock lock;
    LastStatus() = zrt::status::Ok;
    if (Engine().process.DeviceOpened) {
        Engine().process.DeviceOpened = 0;
        Engine().device.closeDevice();
    }
    return zrt::LogExport(1, "TerminateScanner", 1, "%s", "");
}

extern "C" ZRTL5617_API int32_t ZRTL5617_CALL ReadRegister(int32_t reg, uint8_t* value) {
    if (!value) return zrt::LogExport(1, "ReadRegister", 0, "0x%02X, null", static_cast<unsigned>(reg) & 0xFF);
    const uint32_t number = static_cast<uint32_t>(reg) & 0xFF;
    const int32_t ok = Engine().device.readControllerRegister(number, *value) ? 1 : 0;
    return zrt::LogExport(1, "ReadRegister", ok, "0x%02X -> 0x%02X", number, *value);
}

extern "C" ZRTL5617_API int32_t ZRTL5617_CALL WriteRegister(int32_t reg, int32_t value) {
    const uint32_t number = static_cast<uint32_t>(reg) & 0xFF;
    const uint32_t byte = static_cast<uint32_t>(value) & 0xFF;
    return zrt::LogExport(1, "WriteRegister", Engine().device.writeControllerRegister(number, byte) ? 1 : 0,
                          "0x%02X, 0x%02X", number, byte);
}
