// Exports of the calibration: running one and asking whether one is due.
#include "zrtl5617.h"

#include "engine/api/export_support.h"
#include "engine/calibration/calibration_status.h"
#include "engine/calibration/run_calibration.h"
#include "engine/core/scan_state.h"
#include "engine/core/scanner_engine.h"

using namespace zrt;

extern "C" {

ZRTL5617_API int32_t ZRTL5617_CALL DoCalibration(ZrtHandle, int32_t type, int32_t mode, int32_t resolution) {
    BusyLock lock;
    StatusCode result = status::Ok;
    // The stored request's x resolution is handed to CalibrateForRequest along with the requested
    // one.
    const uint16_t lastXResolution = Engine().request.StoredParameters.XResolution;
    // A request that calibrates nothing succeeds and leaves the status word alone.
    if (!CalibrateForRequest(Engine(), type, mode, resolution, lastXResolution, result))
        return LogExport(1, "DoCalibration", 1, "type %d, mode %d, %d dpi: nothing to calibrate", type, mode,
                         resolution);
    // RecordStatus both stores result and turns it into 1 or 0, so a request that calibrates
    // something always overwrites the status word.
    return LogExport(1, "DoCalibration", RecordStatus(result), "type %d, mode %d, %d dpi", type, mode, resolution);
}

ZRTL5617_API int32_t ZRTL5617_CALL GetCalibrationStatus(ZrtHandle, uint8_t* status) {
    // A null output is refused before any work, without the busy lock and without touching the
    // status word.
    if (status == nullptr) return LogExport(1, "GetCalibrationStatus", 0, "null");
    const ScanRequest& request = Engine().request;
    // The check uses the stored request's resolution and film flag and the process's lamp
    // selection; the answer goes into *status and the outcome into the status word.
    const int32_t result = RecordStatus(CheckCalibrationStatus(Engine(), request.StoredParameters.XResolution,
                                                               request.StoredParameters.FilmScan,
                                                               Engine().process.LampSelection, *status));
    return LogExport(1, "GetCalibrationStatus", result, "-> %u", static_cast<unsigned>(*status));
}

}  // extern "C"
