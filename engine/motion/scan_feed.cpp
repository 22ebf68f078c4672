// Pre-positioning before a page scan and the high-resolution drive.
#include "engine/core/scanner_engine.h"
#include "engine/motion/carriage_motion.h"
#include "engine/motion/scan_timing.h"
#include "platform/clock.h"

namespace zrt {
namespace {

constexpr uint32_t kScanJobFeed = 4;    // steps the scan job feeds after a pre-positioning move
constexpr int64_t kLongFeedRunOn = 30;  // steps a long feed's fast run travels after its ramp

bool FeedWanted(const ScannerEngine& engine, uint32_t distance) {
    const uint32_t bus = engine.device.BusSpeed;
    const uint16_t yDpi = engine.config.YRes;
    const uint8_t depth = engine.config.Depth;
    if (bus == 2 && yDpi == 300 && (depth == 8 || depth == 16)) return false;
    return (distance != 0 && bus == 2 && yDpi > 150) || (bus == 1 && yDpi > 75);
}

}  // namespace

StatusCode FeedToScanStart(ScannerEngine& engine, uint32_t& distance) {
    if (!FeedWanted(engine, distance)) return status::Ok;

    const bool shortFeed = distance < 1000;
    const uint16_t motionDpi = shortFeed ? 600 : 75;
    const MotorTiming timing = LookupScanTiming(engine, LightSource::Document, 2, 24, 3, motionDpi);
    // The move ends where the scan job's own feed of kScanJobFeed steps
    // takes over; on the engaged high-resolution drive those are quarter
    // steps, one full step in all.
    const int64_t leftForScan = engine.config.YRes >= 1200 ? 1 : kScanJobFeed;
    // The move is a job too: its two capture lines at its own y resolution
    // carry the carriage on after the feed (4 steps at 600 dpi, 32 at 75).
    // Holding back less left every fed scan starting two steps low.
    const int64_t captureLines = int64_t{kMoveLines} * 1200 / motionDpi;
    // The fast run of a long feed goes on past its ramp before it stops.
    const int64_t runOn = shortFeed ? 0 : kLongFeedRunOn;
    const int64_t feed =
        int64_t{distance} - leftForScan - captureLines - runOn - timing.ramp[2].len - timing.ramp[0].len;
    // A start closer than the ramps need is reached by the scan job itself.
    if (feed <= 0) return status::Ok;

    const CarriageMove move{.steps = static_cast<int32_t>(feed), .motionDpi = uint16_t(shortFeed ? 650 : 75)};
    if (StatusCode s = MoveCarriage(engine, move)) {
        return s;
    }
    distance = kScanJobFeed;
    return WaitMotionEnd(engine, 0);
}

namespace {

StatusCode MoveAndWait(ScannerEngine& engine, int32_t steps, uint16_t motionDpi, bool backwardFeed) {
    const CarriageMove move{.steps = steps, .motionDpi = motionDpi, .backwardFeed = backwardFeed, .shortMove = true};
    if (StatusCode s = MoveCarriage(engine, move)) return s;
    return WaitMotionEnd(engine, 0);
}

bool DriveSensorActive(ScannerEngine& engine) {
    bool active = false;
    return engine.device.readControlLine(4, active) && active;
}

// Walks the carriage forward in growing probe moves until the drive's
// sensor reports the mechanism caught.
StatusCode EngageDrive(ScannerEngine& engine) {
    int32_t distance = 100;
    for (unsigned probe = 0; probe <= 10; ++probe) {
        if (DriveSensorActive(engine)) {
            if (probe == 0) engine.highResDriveEngaged = 1;
            break;
        }
        if (probe == 10) break;
        const bool odd = (probe % 2) == 1;
        if (StatusCode s = MoveAndWait(engine, distance, 550, odd)) return s;
        if (odd) distance += 10;
    }
    if (StatusCode s = MoveAndWait(engine, 70, 560, false)) return s;
    return WaitMotionEnd(engine, 0);
}

StatusCode ReleaseDrive(ScannerEngine& engine) {
    for (unsigned k = 0; k < 4; ++k) {
        if (StatusCode s = MoveAndWait(engine, 10, 600, true)) return s;
        DriveSensorActive(engine);  // the reading is not used
    }
    engine.highResDriveEngaged = 0;
    return WaitMotionEnd(engine, 0);
}

}  // namespace

StatusCode SetHighResolutionDrive(ScannerEngine& engine, uint8_t engage) {
    if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
    engine.device.setControlLine(13, 1);
    platform::SleepMs(1000);
    if (StatusCode s = MoveAndWait(engine, 210, 1200, !engage)) return s;
    engine.device.setControlLine(13, 0);
    platform::SleepMs(500);
    return engage ? EngageDrive(engine) : ReleaseDrive(engine);
}

}  // namespace zrt
