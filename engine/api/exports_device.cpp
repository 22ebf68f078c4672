// Exports of device discovery, power-up, lamps, buttons, self tests and
// gamma tables.
#include "zrtl5617.h"

#include "engine/api/export_support.h"
#include "engine/control/film_guide.h"
#include "engine/control/find_scanner.h"
#include "engine/control/gamma_tables.h"
#include "engine/control/power_up.h"
#include "engine/control/push_buttons.h"
#include "engine/control/self_test.h"
#include "engine/core/scanner_engine.h"
#include "platform/log/debug_log.h"

using namespace zrt;

extern "C" {

ZRTL5617_API int32_t ZRTL5617_CALL FindScannerEx(ZrtHandle, const char* devicePath) {
    // An application may set ZRT_DEBUG just before it opens the scanner.
    log::Reconfigure();
    BusyLock lock;
    // The log shows the path quoted, or (null) when none was given.
    return LogExport(1, "FindScannerEx", FindScanner(Engine(), devicePath), "\"%s\"",
                     devicePath ? devicePath : "(null)");
}

ZRTL5617_API int32_t ZRTL5617_CALL InitializeScanner(ZrtHandle) {
    BusyLock lock;
    bool ranPowerUp = false;
    // ranPowerUp reports whether a power-up ran this time; only then is its status recorded.
    const StatusCode result = zrt::InitializeScanner(Engine(), ranPowerUp);
    // Once the scanner is powered up the call leaves the status word alone.
    if (!ranPowerUp) return LogExport(1, "InitializeScanner", 1, "already powered up");
    return LogExport(1, "InitializeScanner", RecordStatus(result), "%s", "");
}

ZRTL5617_API int32_t ZRTL5617_CALL SetLamp(ZrtHandle, int32_t lamp) {
    BusyLock lock;
    ProcessState& process = Engine().process;
    // Only the low byte of lamp is passed on, and the log shows the same byte.
    const int32_t result = RecordStatus(zrt::SetLamp(Engine(), process.LampSelection, static_cast<uint8_t>(lamp)));
    // The film guide check reports its finding (found or not) through the
    // status word only.
    return LogExport(1, "SetLamp", process.LampSelection == LightSource::FilmGuideCheck ? 0 : result, "%d",
                     lamp & 0xFF);
}

ZRTL5617_API int32_t ZRTL5617_CALL GetTPUMode(ZrtHandle, uint8_t* mode) {
    BusyLock lock;
    bool present = false;
    const StatusCode result = Engine().device.detectFilmAdapter(present);
    // A null mode still runs the detection and records its status; mode is written only on
    // success.
    if (result == status::Ok && mode != nullptr) *mode = present ? 1 : 0;
    // The log shows 0 after a failed detection, since present keeps its false start.
    return LogExport(1, "GetTPUMode", RecordStatus(result), "-> %d", present ? 1 : 0);
}

ZRTL5617_API int32_t ZRTL5617_CALL InitialButton(ZrtHandle, ButtonDescription* description) {
    // No lock or device is needed, as the description comes from constants; a null pointer still
    // answers 1.
    if (description != nullptr) *description = {kButtonKind, kButtonCount, kButtonMask};
    return LogExport(1, "InitialButton", 1, "%s", description ? "" : "null");
}

ZRTL5617_API int32_t ZRTL5617_CALL ReadPushButton(ZrtHandle, uint8_t report[2]) {
    BusyLock lock;
    uint8_t code = 0;
    const StatusCode result = ReadButtonCode(Engine(), code);
    // The status is stored without RecordStatus, so the export returns 1 even when the read
    // failed; the report is filled only on success and when given.
    LastStatus() = result;
    if (result == status::Ok && report != nullptr) ButtonReport(code, report);
    return LogExport(1, "ReadPushButton", 1, "-> code 0x%02X", code);
}

ZRTL5617_API int32_t ZRTL5617_CALL TestScanner(ZrtHandle, int32_t type, int32_t, int32_t, int32_t) {
    BusyLock lock;
    const uint8_t testType = static_cast<uint8_t>(type);
    // Type 1 asks how the last test went.
    if (testType == 1) return LogExport(1, "TestScanner", LastStatus() == status::Ok ? 1 : 0, "1");
    return LogExport(1, "TestScanner", RecordStatus(zrt::TestScanner(Engine(), testType)), "%u", testType);
}

ZRTL5617_API int32_t ZRTL5617_CALL SetGamma(ZrtHandle, const uint16_t* table, int32_t type, int32_t) {
    int32_t result = 0;
    // No busy lock is taken. Loaded records Ok; Ignored answers from the current status word
    // without changing it; Refused returns 0 and leaves the word alone.
    switch (zrt::SetGamma(Engine().gamma, table, static_cast<uint8_t>(type))) {
    case GammaLoad::Loaded: result = RecordStatus(status::Ok); break;
    case GammaLoad::Ignored: result = LastStatus() == status::Ok ? 1 : 0; break;
    case GammaLoad::Refused: result = 0; break;
    }
    return LogExport(1, "SetGamma", result, "%s, type %d", table ? "table" : "null", static_cast<int>(type));
}

}  // extern "C"
