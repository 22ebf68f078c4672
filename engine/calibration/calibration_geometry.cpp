/*
 * Fixes the area that calibration passes scan and builds the 48-bit strip request for a pass over
 * that area.
 */
#include "engine/calibration/calibration_geometry.h"

namespace zrt {

CalibrationGeometry GeometryFor(LightSource source, uint8_t fauScanPosition) {
    // Documents use three channels across the full 40832-unit glass, starting at 0. Film uses four
    // channels over 6400 units, starting at 4809 in adapter position 2 and at 9968 otherwise.
    if (IsDocument(source)) return {3, 0, 40832};
    return {4, fauScanPosition == 2 ? 4809 : 9968, 6400};
}

StripCapture CalibrationStrip(const CalibrationGeometry& geometry, uint8_t busSpeed, uint16_t dpi, int32_t lines,
                              LightSource source, const ChannelExposure& exposure) {
    return StripCapture{.busSpeed = busSpeed,
                        .dpi = dpi,
                        .depth = 48,
                        .lines = lines,
                        .xStart = geometry.xStart,
                        .width = geometry.width,
                        .source = source,
                        .channels = geometry.channels,
                        .exposure = exposure};
}

}  // namespace zrt
