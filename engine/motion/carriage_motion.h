// Carriage and film adapter motion: waits for the end of a move, single
// moves, homing, the high-resolution drive, and short strip scans that
// capture a few lines into host memory. Callers hold the busy lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/domain/domain.h"
#include "engine/domain/status_codes.h"
#include "engine/motion/channel_exposure.h"

namespace zrt {

struct ScannerEngine;

// Full carriage travel in motor steps (1/1200 inch).
inline constexpr int32_t kFullTravelSteps = 14032;

// Polls register 0x46 (mode 1: bit 1 only; else bits 0, 1, 6) every 100 ms,
// at most 600 times, then disarms the engine.
StatusCode WaitMotionEnd(ScannerEngine& engine, uint8_t mode);

// Polls register 0x46 bit 0 every 100 ms, at most 600 times.
StatusCode WaitControllerIdle(ScannerEngine& engine);

// One carriage move, built at the call site with designated initialisers.
struct CarriageMove {
    int32_t steps = 0;          // motor steps (1/1200 inch); none moves nothing
    uint16_t motionDpi = 0;     // a resolution, or one of the speed codes 350, 650, 550, 560
    bool reverse = false;       // towards home (register 0x11 bit 2)
    bool backwardFeed = false;  // the feed runs the other way (register 0x10 bit 3)
    bool homeStop = false;      // ends at the home sensor (register 0x11 bit 5)
    bool shortMove = false;     // the short positioning moves (register 0x11 bit 1)
    bool holdCarriage = false;  // the motor holds the carriage (register 0x10 bit 4)
};

// Lines a carriage move captures; the carriage travels on through them.
inline constexpr uint32_t kMoveLines = 2;

// Programs and starts one move; it runs on in the controller.
StatusCode MoveCarriage(ScannerEngine& engine, const CarriageMove& move);

// The two moves that take the carriage back off the high-resolution drive,
// and the two-step nudge with the motor holding that the home check and
// the scan stop use.
inline constexpr CarriageMove kReleaseDriveMove{
    .steps = 210, .motionDpi = 1200, .backwardFeed = true, .shortMove = true};
inline constexpr CarriageMove kClearDriveMove{.steps = 100, .motionDpi = 600, .backwardFeed = true, .shortMove = true};
inline constexpr CarriageMove kHeldNudge{.steps = 2, .shortMove = true, .holdCarriage = true};

// Drives the carriage to its home sensor; with verify 0 it returns while
// the run is still going.
StatusCode ReturnHome(ScannerEngine& engine, int32_t verify, uint8_t fast);

// Moves the film adapter motor by `steps` (direction 1 or 2), or homes it
// when steps is 0.
StatusCode MoveFilmAdapter(ScannerEngine& engine, int32_t steps, int32_t direction);

// Homes and checks the home sensor with two test moves; the carriage ends
// 1000 steps from home.
StatusCode HomeAndVerify(ScannerEngine& engine);

// Fast pre-positioning before a page scan; on a feed, `distance` becomes the
// 4 steps left for the job itself.
StatusCode FeedToScanStart(ScannerEngine& engine, uint32_t& distance);

StatusCode SetHighResolutionDrive(ScannerEngine& engine, uint8_t engage);

// A strip of lines captured into host memory. Positions in 1/4800 inch.
struct StripCapture {
    uint8_t busSpeed = 2;  // 1 = USB 1.1, 2 = USB 2.0
    uint16_t dpi = 0;      // both axes
    uint8_t depth = 24;
    int32_t lines = 0;
    int32_t xStart = 0;
    int32_t width = 0;
    LightSource source = LightSource::Document;
    uint8_t channels = 3;
    ChannelExposure exposure{};
    bool shadingOn = false;
    bool holdCarriage = false;  // capture without moving (register 0x10 bit 4)
    bool homeAfter = false;     // start the carriage home once the data are in
    ScanKind kind = ScanKind::Normal;
};

// Captures the strip's lines into `out` (set once all data are read): each
// line holds `channels` planes of data bytes / channels bytes, 16-bit
// samples little-endian. Never reads more than the strip holds.
StatusCode ScanToMemory(ScannerEngine& engine, const StripCapture& capture, std::vector<uint8_t>& out);

// Measures the scan origin (1/1200 inch from home) from a light-to-dark edge
// near the home position. `out` is 0 unless the edge was found.
StatusCode FindOrigin(ScannerEngine& engine, int16_t& out);

// Checks that the film lamp lights the film area (0xB601 when too dark).
StatusCode CheckFilmLamp(ScannerEngine& engine);

}  // namespace zrt
