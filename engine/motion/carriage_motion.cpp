/*
 * Carriage moves run as tiny two-line scan jobs: MoveCarriage first waits for the previous move to
 * end, turns a motion dpi into resolutions and a scan kind, hands a ScanSetup to ProgramScan and
 * starts the engine, so the move keeps running after it returns. WaitMotionEnd is the only way a
 * caller learns that a move has finished, and it disarms the engine afterwards. ReturnHome takes
 * the carriage off the high-resolution drive if it is engaged, then runs a full-travel reverse
 * move that stops at the home sensor. HomeAndVerify builds on ReturnHome and checks that the home
 * sensor switches as expected.
 */
#include "engine/motion/carriage_motion.h"

#include "engine/core/scanner_engine.h"
#include "engine/motion/scan_programming.h"
#include "platform/clock.h"

namespace zrt {
namespace {

// 600 polls at 100 ms each allow about one minute before a wait gives up.
constexpr unsigned kMotionPolls = 600;
constexpr uint32_t kMotionPollMs = 100;

// How a motion dpi becomes the job's resolutions and scan kind: four speed
// codes, everything else is a resolution used for both axes.
struct MotionSpeed {
    uint16_t xDpi;
    uint16_t yDpi;
    ScanKind kind;
};

// For example, speed code 550 gives 600 dpi across and 150 dpi along, with FastMove timing. Any
// other value, 0 included, is used as the resolution for both axes with Normal timing.
MotionSpeed SpeedFor(uint16_t motionDpi) {
    switch (motionDpi) {
    case 350: return {300, 300, ScanKind::FastMove};
    case 650: return {600, 600, ScanKind::FastMove};
    case 550: return {600, 150, ScanKind::FastMove};
    case 560: return {600, 75, ScanKind::SlowMove};
    default: return {motionDpi, motionDpi, ScanKind::Normal};
    }
}

}  // namespace

// The sleep follows a busy reading only, so a move that is already idle returns after a single
// read. A read error is returned at once and the engine is not disarmed.
StatusCode WaitMotionEnd(ScannerEngine& engine, uint8_t mode) {
    Controller& device = engine.device;
    bool busy = true;
    // The loop ends either when busy clears or after the last poll. A flag still set after that is
    // reported as a timeout.
    for (unsigned poll = 0; poll < kMotionPolls && busy; ++poll) {
        if (StatusCode s = device.readMotionBusy(busy, mode == 1 ? 1 : 0)) return s;
        if (busy) platform::SleepMs(kMotionPollMs);
    }
    if (busy) return status::MotionTimeout;
    // Disarm the engine so the next job starts from a clean state.
    if (!device.setRegisterField(0x80, 1, 1, 1)) return status::MotionEndSet80Failed;
    // Clearing register 0x11 bit 4 comes after setting 0x80 bit 1, and each has its own failure
    // status.
    if (!device.setRegisterField(0x11, 4, 4, 0)) return status::MotionEndClear11Failed;
    return status::Ok;
}

// busy is reset before each read, so only a successful read that reports not busy ends the wait
// early.
StatusCode WaitControllerIdle(ScannerEngine& engine) {
    for (unsigned poll = 0; poll < kMotionPolls; ++poll) {
        bool busy = true;
        if (StatusCode s = engine.device.readControllerBusy(busy)) return s;
        if (!busy) return status::Ok;
        platform::SleepMs(kMotionPollMs);
    }
    return status::ControllerIdleTimeout;
}

// The wait comes before the check on steps, so even an empty move leaves the controller idle.
StatusCode MoveCarriage(ScannerEngine& engine, const CarriageMove& move) {
    if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
    // Direction is a flag of its own; a negative count would reach the
    // 24-bit travel register as a move across the whole bed.
    if (move.steps <= 0) return status::Ok;

    const MotionSpeed speed = SpeedFor(move.motionDpi);
    const ChannelExposure dark;
    const ScanSetup setup{
        .xDpi = speed.xDpi,
        .yDpi = speed.yDpi,
        .depth = 24,
        .source = LightSource::Document,
        .feedSteps = move.steps,
        .xStart = 0,
        .width = 256,
        .lines = kMoveLines,
        .channels = 3,
        .busSpeed = 2,
        .exposure = &dark,
        .holdCarriage = move.holdCarriage,
        .backwardFeed = move.backwardFeed,
        .reverse = move.reverse,
        .homeStop = move.homeStop,
        .shortMove = move.shortMove,
    };
    // A partly programmed move is still started: the start reports for both.
    ProgramScan(engine, setup, speed.kind);
    // Only the start's status reaches the caller, and the move is still running when this returns.
    return StartEngine(engine);
}

StatusCode ReturnHome(ScannerEngine& engine, int32_t verify, uint8_t fast) {
    Controller& device = engine.device;
    if (StatusCode s = WaitMotionEnd(engine, 0)) return s;

    bool driveSensor = false;
    if (device.readControlLine(4, driveSensor) && driveSensor) {
        // The high-resolution drive holds the carriage; release it first.
        if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
        device.setControlLine(13, 1);
        if (StatusCode s = MoveCarriage(engine, kReleaseDriveMove)) return s;
        if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
        device.setControlLine(13, 0);
        if (StatusCode s = MoveCarriage(engine, kClearDriveMove)) return s;
        if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
    }

    bool atHome = false;
    if (!device.readHomeSensor(atHome)) return status::HomeSensorBeforeMoveFailed;
    // When the carriage already sits on the home sensor, no move is made.
    if (atHome) return status::Ok;

    const CarriageMove homing{
        .steps = kFullTravelSteps, .motionDpi = uint16_t(fast ? 300 : 75), .reverse = true, .homeStop = true};
    if (StatusCode s = MoveCarriage(engine, homing)) return s;
    if (verify == 0) return status::Ok;
    if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
    if (!device.readHomeSensor(atHome)) return status::HomeSensorAfterMoveFailed;
    return atHome ? status::Ok : status::NotAtHomeAfterMove;
}

StatusCode HomeAndVerify(ScannerEngine& engine) {
    Controller& device = engine.device;
    if (!device.setControlLine(6, 0)) return status::ResetControllerFailed;
    // This homes at the slow 75 dpi speed and waits until the carriage arrives.
    if (StatusCode s = ReturnHome(engine, 1, 0)) return s;

    bool atHome = false;
    // The two-step nudge is not waited on here. The carriage must still read as home. The next
    // MoveCarriage waits for the nudge to end before it starts.
    if (StatusCode s = MoveCarriage(engine, kHeldNudge)) return s;
    if (!device.readHomeSensor(atHome)) return status::HomeVerifyFirstReadFailed;
    if (!atHome) return status::HomeSensorWrongState;

    // Speed code 350 moves 1000 steps away, and after this the sensor must read clear. Both wrong
    // readings give the same status.
    if (StatusCode s = MoveCarriage(engine, {.steps = 1000, .motionDpi = 350, .shortMove = true})) return s;
    if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
    if (!device.readHomeSensor(atHome)) return status::HomeVerifySecondReadFailed;
    if (atHome) return status::HomeSensorWrongState;

    if (LightsFilmLamp(engine.config.Source)) {
        uint8_t motor = 0;
        // Bit 0 of register 0xC7 is the film motor's home sensor. A failed read skips the parking,
        // and with direction 2 the homing leaves the motor on the sensor.
        if (device.readControllerRegister(0xC7, motor) && (motor & 0x01) == 0) {
            MoveFilmAdapter(engine, 0, 2);  // a film motor off its home is parked; best effort
        }
    }
    return status::Ok;
}

}  // namespace zrt
