/*
 * Drives the carriage routines against the simulated device, clock and carriage of MotionTest. The
 * waits poll register 0x46 up to 600 times with sleeps of 100 between reads. Moves set their
 * registers from the motion resolution, homing runs against the home sensor, and the drive feeds
 * toward the scan start and probes the high-resolution drive. Each test sets registers or hooks,
 * calls one routine, then checks its status code, the recorded moves and the register writes or
 * shadow bits left behind.
 */
#include <gtest/gtest.h>

#include "engine/motion/carriage_motion.h"
#include "tests/motion/motion_fixture.h"

namespace zrt::test {
namespace {

using CarriageMotionTest = MotionTest;

TEST_F(CarriageMotionTest, WaitMotionEndPollsSixHundredTimes) {
    // Going idle on the 600th read is the last chance; going idle only on the 601st is never seen.
    for (unsigned idleOnRead : {600u, 601u}) {
        SCOPED_TRACE(idleOnRead);
        device.clearLog();
        clock.slept = 0;
        auto reads = std::make_shared<unsigned>(0);
        // Only reads of 0x46 are answered here: 0x02 while busy, then 0x00 once the count reaches
        // idleOnRead.
        device.onRegisterRead = [=](uint8_t reg, unsigned) -> std::optional<uint8_t> {
            if (reg != 0x46) return std::nullopt;
            return ++*reads >= idleOnRead ? 0x00 : 0x02;
        };
        const StatusCode s = WaitMotionEnd(engine, 0);
        EXPECT_EQ(*reads, 600u);
        EXPECT_EQ(s, idleOnRead == 600 ? status::Ok : status::MotionTimeout);
        // There is one sleep of 100 per wasted read: 599 sleeps when the 600th read succeeds, and
        // 600 on a timeout, so the last read is also followed by a sleep.
        EXPECT_EQ(clock.slept, 599u * 100 + (idleOnRead == 600 ? 0 : 100));
        // Register 0x80 is written once on success and never on a timeout.
        EXPECT_EQ(device.writesTo(0x80).size(), idleOnRead == 600 ? 1u : 0u);
    }
}

TEST_F(CarriageMotionTest, WaitMotionEndModesAndDisarm) {
    device.registers[0x46] = 0x41;  // bit 1 clear: the stop's wait is over
    engine.device.RegisterShadow[0x11] = 0x10;
    // Mode 1 returns 0, and then the shadow must show bit 1 of 0x80 set and bit 4 of 0x11 cleared.
    EXPECT_EQ(WaitMotionEnd(engine, 1), 0);
    EXPECT_EQ(engine.device.RegisterShadow[0x80] & 0x02, 0x02);
    EXPECT_EQ(engine.device.RegisterShadow[0x11] & 0x10, 0);

    device.registers[0x46] = 0x40;
    // In mode 0, the value 0x40 still times out although bit 1 is clear.
    EXPECT_EQ(WaitMotionEnd(engine, 0), status::MotionTimeout);

    device.registers[0x46] = 0;
    device.failRegisterWrites(0x11);
    // Each failing register access returns its own status code.
    EXPECT_EQ(WaitMotionEnd(engine, 0), status::MotionEndClear11Failed);
    device.failRegisterWrites(0x80);
    EXPECT_EQ(WaitMotionEnd(engine, 0), status::MotionEndSet80Failed);
    device.failRegisterReads(0x46);
    EXPECT_EQ(WaitMotionEnd(engine, 0), status::StatusRegisterReadFailed);
}

TEST_F(CarriageMotionTest, WaitControllerIdle) {
    device.registers[0x46] = 0x02;
    // Here 0x02 counts as idle, while the motion wait reads it as busy.
    EXPECT_EQ(WaitControllerIdle(engine), 0);
    device.registers[0x46] = 0x01;
    EXPECT_EQ(WaitControllerIdle(engine), status::ControllerIdleTimeout);
    EXPECT_EQ(clock.slept, 600u * 100);
}

struct SpeedCase {
    uint16_t motionDpi;
    uint8_t reg12;    // half the motor table 0 length
    uint32_t period;  // line period programmed
    uint8_t ctl10Bit1;
};

TEST_F(CarriageMotionTest, SpeedCodesSelectResolutionAndKind) {
    const SpeedCase cases[] = {
        {350, 16, 5600, 0},  // 300 x 300, timed as 16-bit
        {650, 12, 5600, 0},  // 600 x 600, timed as 16-bit
        {550, 12, 5600, 1},  // 600 x 150, timed as 16-bit
        {560, 12, 5600, 0},  // 600 x 75, kind 7
        {75, 125, 11776, 0}, {1200, 80, 10720, 0},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.motionDpi);
        device.clearLog();
        // The steps must appear unchanged in the three-byte value at 0x1D.
        ASSERT_EQ(MoveCarriage(engine, {.steps = 1234, .motionDpi = c.motionDpi}), 0);
        EXPECT_EQ(lastTriple(0x1D), 1234u);
        EXPECT_EQ(last(0x12), c.reg12);
        EXPECT_EQ(lastTriple(0x61), c.period);
        // Bit 1 of shadow register 0x10 is set only in the 550 case.
        EXPECT_EQ(engine.device.RegisterShadow[0x10] & 0x02, c.ctl10Bit1 << 1);
    }
}

TEST_F(CarriageMotionTest, MoveOfNoStepsOnlyWaits) {
    for (int32_t steps : {0, -5}) {
        device.clearLog();
        // Zero and negative steps are both treated as no move: there is no 0x12 write and no
        // carriage start, though the wait still reads registers.
        EXPECT_EQ(MoveCarriage(engine, {.steps = steps, .motionDpi = 600}), 0);
        EXPECT_TRUE(device.registerWrites.empty() || device.writesTo(0x12).empty());
        EXPECT_FALSE(device.registerReads.empty());  // the wait still ran
    }
    EXPECT_EQ(carriage.starts, 0u);
}

TEST_F(CarriageMotionTest, ReturnHomeRunsToTheSensor) {
    carriage.position = 0;
    EXPECT_EQ(ReturnHome(engine, 1, 0), 0);
    EXPECT_EQ(carriage.starts, 0u);

    carriage.position = 5000;
    EXPECT_EQ(ReturnHome(engine, 1, 0), 0);
    // From position 5000 the carriage makes one full travel and no other move.
    EXPECT_EQ(carriage.moves, std::vector<int32_t>{kFullTravelSteps});
    EXPECT_EQ(engine.device.RegisterShadow[0x11] & 0xA4, 0x24);  // reverse, home stop
    EXPECT_EQ(lastTriple(0x61), 11776u);                         // 75 dpi

    carriage.position = 5000;
    EXPECT_EQ(ReturnHome(engine, 0, 1), 0);
    EXPECT_EQ(lastTriple(0x61), 5600u);  // fast: 300 dpi
}

TEST_F(CarriageMotionTest, ReturnHomeReleasesTheDriveFirst) {
    device.registers[0x91] = 0x10;  // drive sensor active
    EXPECT_EQ(ReturnHome(engine, 1, 0), 0);
    // With the drive sensor active, moves of 210 and 100 come before the full travel home.
    EXPECT_EQ(carriage.moves, (std::vector<int32_t>{210, 100, kFullTravelSteps}));
    // Line 13 is bit 0 of register 0x9B, which also carries the sensor mode
    // clock; follow its changes only.
    std::vector<int> line13;
    for (uint8_t value : device.writesTo(0x9B))
        if (line13.empty() || line13.back() != (value & 1)) line13.push_back(value & 1);
    // The bit must go high once and then low, with no other changes.
    EXPECT_EQ(line13, (std::vector<int>{1, 0}));
}

TEST_F(CarriageMotionTest, HomeAndVerifyLeavesTheCarriageOffHome) {
    EXPECT_EQ(HomeAndVerify(engine), 0);
    // After the full travel home, the carriage moves 2 and then 1000 steps out, which leaves it at
    // 1002.
    EXPECT_EQ(carriage.moves, (std::vector<int32_t>{kFullTravelSteps, 2, 1000}));
    EXPECT_EQ(carriage.position, 1002);
}

struct HomeFailure {
    const char* name;
    bool sensorWorks;
    bool sensorStuck;
    bool failLine6;
    StatusCode returnHome;
    StatusCode homeAndVerify;
};

class HomeSensorFailureTest : public MotionTest, public ::testing::WithParamInterface<HomeFailure> {};

TEST_P(HomeSensorFailureTest, ReportsTheFailingCheck) {
    const HomeFailure& c = GetParam();
    if (c.failLine6) device.failRegisterWrites(0x90);
    carriage.sensorWorks = c.sensorWorks;
    carriage.sensorStuck = c.sensorStuck;
    EXPECT_EQ(ReturnHome(engine, 1, 0), c.returnHome);
    // Resets the position to 500 so that HomeAndVerify starts off home, whatever ReturnHome left.
    carriage.position = 500;
    EXPECT_EQ(HomeAndVerify(engine), c.homeAndVerify);
}

// A sensor stuck active lets ReturnHome report success, so only the check in HomeAndVerify catches
// it. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeSensorFailureTest,
    ::testing::Values(HomeFailure{"SensorNeverReports", false, false, false, status::NotAtHomeAfterMove,
                                  status::NotAtHomeAfterMove},
                      HomeFailure{"SensorAlwaysReports", true, true, false, status::Ok, status::HomeSensorWrongState},
                      HomeFailure{"Line6CannotBeCleared", true, false, true, status::HomeSensorBeforeMoveFailed,
                                  status::ResetControllerFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CarriageMotionTest, HomeAndVerifyParksTheFilmMotor) {
    engine.config.Source = LightSource::FilmInfrared;
    device.onRegisterWrite = [this](uint8_t reg, uint8_t value) {
        // Writing 1 to 0x03 starts the fixture's job. Writing 2 to the low three bits of 0xC2 sets
        // bit 0 of 0xC7.
        if (reg == 0x03 && value == 1) startJob();
        if (reg == 0xC2 && (value & 0x07) == 2) device.registers[0xC7] |= 0x01;  // reaches home
    };
    EXPECT_EQ(HomeAndVerify(engine), 0);
    EXPECT_EQ(device.writesTo(0xC1), std::vector<uint8_t>{0xE9});  // a homing run
}

struct FeedCase {
    uint32_t bus;
    uint16_t yRes;
    uint8_t depth;
    uint32_t distance;
    int32_t feed;  // 0: no move
    // The value the routine must leave in the distance it was passed.
    uint32_t distanceAfter;
};

TEST_F(CarriageMotionTest, FeedToScanStart) {
    // Of these settings, only 600 and 1200 dpi on bus 2 and 150 dpi on bus 1 ever feed. For
    // example, 2000 at 600 dpi moves 2000 - 4 - 32 - 30 - 12 - 250 = 1672 steps and leaves 4 for
    // the job.
    const FeedCase cases[] = {
        {2, 150, 24, 2000, 0, 2000},
        {1, 75, 24, 2000, 0, 2000},
        {2, 300, 8, 2000, 0, 2000},
        {2, 300, 16, 2000, 0, 2000},
        {2, 600, 24, 0, 0, 0},
        // Held back: the scan job's 4-step feed (one full step on the
        // high-resolution drive), the move's two capture lines (32 steps at
        // 75 dpi, 4 at 600), a long feed's run-on of 30, and both ramps.
        {2, 600, 24, 2000, 2000 - 4 - 32 - 30 - 12 - 250, 4},
        {2, 1200, 24, 2000, 2000 - 1 - 32 - 30 - 12 - 250, 4},
        {2, 600, 24, 500, 500 - 4 - 4 - 12 - 24, 4},
        {2, 1200, 24, 500, 500 - 1 - 4 - 12 - 24, 4},
        {1, 150, 24, 500, 500 - 4 - 4 - 12 - 24, 4},
        {2, 600, 24, 30, 0, 30},  // closer than the ramps: the job travels itself
        {1, 150, 24, 0, 0, 0},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bus << "/" << c.yRes << "/" << int(c.depth) << "/" << c.distance);
        carriage.moves.clear();
        engine.device.BusSpeed = c.bus;
        engine.config.YRes = c.yRes;
        engine.config.Depth = c.depth;
        uint32_t distance = c.distance;
        ASSERT_EQ(FeedToScanStart(engine, distance), 0);
        EXPECT_EQ(distance, c.distanceAfter);
        EXPECT_EQ(carriage.moves, c.feed == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.feed});
    }
}

TEST_F(CarriageMotionTest, HighResolutionDriveProbes) {
    // Sensor active before the first probe: engaged at once.
    device.registers[0x91] = 0x10;
    EXPECT_EQ(SetHighResolutionDrive(engine, 1), 0);
    EXPECT_EQ(engine.highResDriveEngaged, 1u);
    // Sensor active from the start: only 210 and 70 are moved, with at least 1500 of sleep.
    EXPECT_EQ(carriage.moves, (std::vector<int32_t>{210, 70}));
    EXPECT_GE(clock.slept, 1500u);

    // Never active: ten probes of growing length, not recorded as engaged.
    carriage.moves.clear();
    engine.highResDriveEngaged = 0;
    device.registers[0x91] = 0;
    EXPECT_EQ(SetHighResolutionDrive(engine, 1), 0);
    EXPECT_EQ(engine.highResDriveEngaged, 0u);
    // The probe lengths grow by 10 every second probe, from 100 to 140, between an opening 210 and
    // a closing 70.
    EXPECT_EQ(carriage.moves, (std::vector<int32_t>{210, 100, 100, 110, 110, 120, 120, 130, 130, 140, 140, 70}));

    // Release.
    carriage.moves.clear();
    engine.highResDriveEngaged = 1;
    EXPECT_EQ(SetHighResolutionDrive(engine, 0), 0);
    EXPECT_EQ(engine.highResDriveEngaged, 0u);
    // Releasing moves 210 and then four times 10, and engaged goes back to 0.
    EXPECT_EQ(carriage.moves, (std::vector<int32_t>{210, 10, 10, 10, 10}));
}

TEST_F(CarriageMotionTest, HighResolutionDriveStopsAtAFailedWait) {
    device.registers[0x46] = 0x02;
    // 0x02 keeps the first wait busy, so it times out before any move.
    EXPECT_EQ(SetHighResolutionDrive(engine, 1), status::MotionTimeout);
    EXPECT_TRUE(carriage.moves.empty());
}

}  // namespace
}  // namespace zrt::test
