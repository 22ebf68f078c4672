// The scan parameters' links to the exposure and line-period tables.
#pragma once

#include <cstdint>

#include "engine/core/scan_state.h"
#include "engine/core/scanner_engine.h"
#include "engine/domain/domain.h"
#include "engine/domain/status_codes.h"

namespace zrt {

// Loads the shading cache entry of the scan's resolution and light source
// and scales its exposure by the AG gains (sets ExposureMultiplier).
StatusCode PrepareAGExposure(ScannerEngine& engine, const ScanParameters& p, LightSource lampSelection);

// The line period of the current light source, bus speed, depth and
// resolution (scaled by ExposureMultiplier for sources other than documents).
uint32_t LineTimePeriod(ScannerEngine& engine, LightSource lampSelection, uint8_t depth, uint16_t xResolution);

}  // namespace zrt
