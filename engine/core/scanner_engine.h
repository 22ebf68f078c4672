// The one engine object of the process: its context. Every subsystem works
// on it and includes it from here; each group of fields is declared in this
// core folder, the operations are the methods and functions of the
// subsystems. The export layer keeps only the status word beside it.
#pragma once

#include <cstdint>

#include "engine/core/gamma_slots.h"
#include "engine/core/scan_state.h"
#include "engine/core/shading_tables.h"
#include "engine/domain/domain.h"
#include "engine/transport/controller.h"

namespace zrt {

// Per-process state that the exports keep between calls.
struct ProcessState {
    uint32_t DeviceOpened = 0;
    LightSource LampSelection = LightSource::None;  // as SetLamp recorded it
};

struct ScannerEngine {
    // Device access, register shadow, bus speed and the controller memory map.
    Controller device;
    // Objects of the running scan (ring, filter, infrared file).
    ScanObjects scan;
    // Exposure factor, 4096 = 1.0.
    uint16_t ExposureMultiplier = 4096;
    // This process's copy of the shared origin offset.
    uint16_t OriginOffset = 0;
    // The high-resolution drive is engaged.
    uint32_t highResDriveEngaged = 0;
    ScanConfig config;
    ScanProgress progress;
    ShadingTables shading;
    GammaSlots gamma;
    // What the caller last asked for, and the process's open device and
    // light source.
    ScanRequest request;
    ProcessState process;
};

// The process's engine, constructed before any export can run.
ScannerEngine& Engine();

}  // namespace zrt
