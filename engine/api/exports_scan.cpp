// The scanning exports: parameters and AG data (no lock), start, line
// delivery and stop (locking).
#include <cstring>

#include "engine/api/export_support.h"
#include "engine/core/scanner_engine.h"
#include "engine/pipeline/line_assembly.h"
#include "engine/pipeline/scan_parameters.h"
#include "engine/pipeline/scan_start.h"
#include "engine/pipeline/scan_stop.h"
#include "zrtl5617.h"

using namespace zrt;

extern "C" {

// Every export here ignores its handle and works on the single engine returned by Engine(). A null
// record is answered with the status recorded for status::FlatbedXOrigin. Otherwise the C record
// is copied byte for byte into the engine's own ScanParameters, so both structs must share one
// layout. The status returned is the one zrt::SetScanParameter returns.
ZRTL5617_API int32_t ZRTL5617_CALL SetScanParameter(ZrtHandle, const ::ScanParameters* parameters) {
    if (parameters == nullptr) {
        return LogExport(1, "SetScanParameter", RecordStatus(status::FlatbedXOrigin), "null");
    }
    zrt::ScanParameters copy;
    std::memcpy(&copy, parameters, sizeof copy);
    return LogExport(1, "SetScanParameter", RecordStatus(zrt::SetScanParameter(Engine(), copy)),
                     "%u x %u dpi, x %u y %u, %u x %u, film %u, depth %u", parameters->XResolution,
                     parameters->YResolution, parameters->XOrigin, parameters->YOrigin, parameters->Width,
                     parameters->Height, parameters->FilmScan, parameters->BitDepth);
}

// Copies the whole caller record over the engine's requested AG words without taking the export
// lock. A null record changes nothing, and the call reports 1 either way.
ZRTL5617_API int32_t ZRTL5617_CALL SetAGData(ZrtHandle, const ::AGData* data) {
    if (data != nullptr) {
        std::memcpy(Engine().request.AGData.data(), data, sizeof(::AGData));
    }
    return LogExport(1, "SetAGData", 1, "%s", data ? "record" : "null");
}

ZRTL5617_API int32_t ZRTL5617_CALL GetAGData(ZrtHandle, ::AGData* data) {
    if (data == nullptr) {
        return LogExport(1, "GetAGData", 1, "null");
    }
    // The caller's record is loaded into the words first, so any word that WriteDefaultAGData does
    // not write goes back to the caller as it came in.
    AGDataWords words;
    std::memcpy(words.data(), data, sizeof(::AGData));
    WriteDefaultAGData(words);
    std::memcpy(data, words.data(), sizeof(::AGData));
    return LogExport(1, "GetAGData", 1, "record");
}

ZRTL5617_API int32_t ZRTL5617_CALL GetDataStatus(ZrtHandle, ::DataStatus* out) {
    if (out == nullptr) {
        return LogExport(1, "GetDataStatus", 1, "null");
    }
    // The engine status is zero-initialised and copied out whole, so fields that GetDataStatus
    // leaves unset reach the caller as zero.
    zrt::DataStatus status{};
    zrt::GetDataStatus(Engine(), status);
    std::memcpy(out, &status, sizeof status);
    // Polled during a scan: level 2.
    return LogExport(2, "GetDataStatus", 1, "-> %u lines of %u bytes left", static_cast<unsigned>(out->LinesLeft),
                     static_cast<unsigned>(out->LineBytes));
}

// The integer argument is ignored. StartScan runs inside LockedExport, and the log carries no
// detail.
ZRTL5617_API int32_t ZRTL5617_CALL StartScanEx(ZrtHandle, int32_t) {
    return LogExport(1, "StartScanEx", LockedExport([] { return StartScan(Engine()); }), "%s", "");
}

ZRTL5617_API int32_t ZRTL5617_CALL ReadScan(ZrtHandle, int32_t, uint8_t* data, uint32_t byteCount) {
    // The integer argument is ignored, and the caller's buffer and byte count reach zrt::ReadScan
    // unchanged while the lock is held.
    const int32_t result = LockedExport([&] { return zrt::ReadScan(Engine(), data, byteCount); });
    // One call per block or line of a scan: level 2 unless it failed.
    return LogExport(result ? 2 : 1, "ReadScan", result, "%u bytes", static_cast<unsigned>(byteCount));
}

ZRTL5617_API int32_t ZRTL5617_CALL StopScanEx(ZrtHandle, int32_t mode) {
    // The mode goes unchanged to StopScan under the lock and is also logged as a signed number.
    return LogExport(1, "StopScanEx", LockedExport([&] { return StopScan(Engine(), mode); }), "%d", mode);
}

}  // extern "C"
