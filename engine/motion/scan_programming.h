// Programming of one controller job (a carriage move, a strip scan into
// host memory, a calibration pass or a page scan) from a ScanSetup record,
// and the start of the programmed job.
#pragma once

#include <cstdint>

#include "engine/domain/domain.h"
#include "engine/domain/status_codes.h"
#include "engine/motion/channel_exposure.h"

namespace zrt {

struct ScannerEngine;

// One controller job. Positions and widths in 1/4800 inch.
struct ScanSetup {
    uint16_t xDpi = 0;   // 0 for moves: counts as 600 where an index is needed
    uint16_t yDpi = 0;   // selects the motor timing
    uint8_t depth = 24;  // 8, 16, 24 or 48
    LightSource source = LightSource::Document;
    int32_t feedSteps = 0;  // carriage travel before the first line; the whole move for moves
    uint32_t xStart = 0;
    uint32_t width = 0;
    uint32_t lines = 0;
    uint8_t channels = 3;                       // 1, 3 or 4
    uint8_t busSpeed = 2;                       // 1 = USB 1.1, 2 = USB 2.0
    const ChannelExposure* exposure = nullptr;  // nullptr programs a dark exposure
    uint32_t shadingOn = 0;
    uint32_t holdCarriage = 0;   // register 0x10 bit 4: lines without carriage movement
    uint32_t timingVariant = 0;  // carried, never used by the lookup
    uint32_t gammaOn = 0;        // engine gamma (else identity) for 8- and 24-bit jobs
    uint32_t backwardFeed = 0;   // register 0x10 bit 3: the feed runs the other way
    uint32_t reverse = 0;        // register 0x11 bit 2: towards home
    uint32_t homeStop = 0;       // register 0x11 bit 5: ends at the home sensor
    uint32_t shortMove = 0;      // register 0x11 bit 1: the short positioning moves
    uint32_t stripTiming = 0;    // register 0x11 bit 6: fixed motor control of a strip capture
};

// The kind chooses the exposure depth and line period and the motor tables
// (see ScanKind); a value without a meaning there programs a normal job.
StatusCode ProgramScan(ScannerEngine& engine, const ScanSetup& setup, ScanKind kind);

// Starts the programmed job; it then runs in the controller until
// WaitMotionEnd observes its end.
StatusCode StartEngine(ScannerEngine& engine);

// --- Steps of ProgramScan ----------------------------------------------

StatusCode SetSensorMode(ScannerEngine& engine, uint16_t xDpi, LightSource source);

struct ScanWindow {
    uint32_t shadingIndex = 0;  // shading table position of the window's first pixel
    uint32_t padPixels = 0;     // output pixels added to make a multiple of 16
};

// Film windows (source 12) that begin left of the film offset are clamped
// to start at the offset rather than wrapping around.
StatusCode SetScanWindow(ScannerEngine& engine, uint16_t xDpi, LightSource source, uint32_t xStart, uint32_t width,
                         ScanWindow& window);

StatusCode SetExposure(ScannerEngine& engine, uint8_t channels, const ChannelExposure& exposure, LightSource source,
                       uint8_t busSpeed, uint8_t depth, uint16_t dpi);

StatusCode SetReadoutRegisters(ScannerEngine& engine, LightSource source);

StatusCode UploadGammaTables(ScannerEngine& engine, uint32_t gammaOn);

StatusCode UploadShadingForChannels(ScannerEngine& engine, uint8_t channels, uint32_t shadingIndex);

}  // namespace zrt
