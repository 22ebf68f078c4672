/*
 * Prepares AG exposure by loading the shading cache entry for the X resolution and lamp, then
 * scaling it by the request's AG data at that resolution rounded up to a multiple of
 * kCalibrationStep; the line period comes from LookupLinePeriod with the device's bus speed
 * narrowed to 8 bits.
 */
#include "engine/pipeline/ag_exposure.h"

#include "engine/calibration/shading_cache.h"
#include "engine/motion/line_period.h"
#include "engine/pipeline/scan_parameters.h"

namespace zrt {

StatusCode PrepareAGExposure(ScannerEngine& engine, const ScanParameters& p, LightSource lampSelection) {
    ChannelExposure exposure;
    if (!LoadShadingCache(engine, p.XResolution, lampSelection, exposure, false)) {
        return status::ShadingPrepareFailed;
    }
    uint32_t dpi = RoundUpToMultiple(p.XResolution, kCalibrationStep);
    return SetExposureMultiplier(engine, exposure, engine.request.AGData, lampSelection, p.BitDepth,
                                 static_cast<uint16_t>(dpi));
}

uint32_t LineTimePeriod(ScannerEngine& engine, LightSource lampSelection, uint8_t depth, uint16_t xResolution) {
    return LookupLinePeriod(engine, lampSelection, static_cast<uint8_t>(engine.device.BusSpeed), depth, xResolution)
        .period;
}

}  // namespace zrt
