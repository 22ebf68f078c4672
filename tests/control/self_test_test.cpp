/*
 * Tests the scanner self-test on a scripted device and carriage. The checks cover the sensor-line
 * thresholds and the unlit sensor test on fed images. They also cover the TestScanner types, one
 * carriage run, and the burn-in that repeats runs. The last test covers the quiet exit when the
 * first line write fails.
 */
#include <gtest/gtest.h>

#include "engine/control/self_test.h"
#include "tests/control/control_fixture.h"
#include "zrtl5617.h"

namespace zrt::test {
namespace {

TEST(SensorLine, LitAndUnlitThresholds) {
    struct Case {
        bool lit;
        uint8_t smallest;
        uint8_t largest;
        StatusCode expected;
    };
    // Read case by case, a lit line with smallest 56 and largest 200 passes while 55 fails. With
    // largest 255, the smallest must be at least 71. A lit line whose largest value is 3 passes
    // even at 0, but 4 fails. An unlit line passes up to a largest value of 80 and fails at 81,
    // whatever its smallest value is.
    const Case cases[] = {
        {true, 56, 200, status::Ok},
        {true, 55, 200, status::SensorTestTooDark},
        {true, 0, 3, status::Ok},
        {true, 0, 4, status::SensorTestTooDark},
        {true, 71, 255, status::Ok},
        {true, 70, 255, status::SensorTestTooDark},
        {false, 0, 80, status::Ok},
        {false, 0, 81, status::SensorTestDarkTooBright},
        {false, 81, 81, status::SensorTestDarkTooBright},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeSensorLine(c.lit, c.smallest, c.largest), c.expected)
            << c.lit << " " << int(c.smallest) << " " << int(c.largest);
}

class SelfTestTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        carriage.attach(device);
    }
    ScriptedCarriage carriage;
};

TEST_F(SelfTestTest, AnUnlitLineBrighterThanEightyFails) {
    open();
    // A uniform 81 breaks the unlit limit of 80 from the table above, and 80 passes.
    ScriptedCarriage::feedImage(device, engine, [](size_t, size_t, size_t) { return uint8_t{81}; });
    EXPECT_EQ(SensorTest(engine, false), status::SensorTestDarkTooBright);
    ScriptedCarriage::feedImage(device, engine, [](size_t, size_t, size_t) { return uint8_t{80}; });
    EXPECT_EQ(SensorTest(engine, false), status::Ok);
}

TEST_F(SelfTestTest, TypesWithoutATestClearTheStatusWithoutTouchingTheDevice) {
    openProcessEngine();
    // 0x103 behaves like type 3. Every type listed returns 1, resets a stale status to Ok and
    // sends nothing to the device.
    for (int32_t type : {2, 3, 6, 255, 0x103}) {  // only the low byte counts
        LastStatus() = 0x9B0C;
        device.clearLog();
        EXPECT_EQ(::TestScanner(0, type, 0, 0, 0), 1) << type;
        EXPECT_EQ(LastStatus(), status::Ok) << type;
        EXPECT_TRUE(device.writes.empty()) << type;
    }
}

TEST_F(SelfTestTest, TypeOneReportsHowTheLastTestWent) {
    openProcessEngine();
    // Type 1 only reports: it returns 0 and keeps the status while the last status is a failure.
    // After type 4 succeeds and sets Ok, type 1 returns 1.
    LastStatus() = status::SensorTestTooDark;
    EXPECT_EQ(::TestScanner(0, 1, 0, 0, 0), 0);
    EXPECT_EQ(LastStatus(), status::SensorTestTooDark);
    EXPECT_EQ(::TestScanner(0, 4, 0, 0, 0), 1);
    EXPECT_EQ(LastStatus(), status::Ok);
    EXPECT_EQ(::TestScanner(0, 1, 0, 0, 0), 1);
}

TEST_F(SelfTestTest, OneCarriageRunScansAndLowersTheLines) {
    open();
    EXPECT_EQ(CarriageRun(engine), status::Ok);
    EXPECT_GT(carriage.starts, 0u);
    EXPECT_EQ(device.registers[0x60] & 0x01, 0);
    EXPECT_EQ(device.registers[0x9B] & 0x04, 0);

    // Every write frame that starts with 0x05 fails, which makes the run fail as
    // MemoryScanReadFailed.
    device.failWhen = [](size_t, bool isWrite, const std::vector<uint8_t>& frame) {
        return isWrite && !frame.empty() && frame[0] == 0x05;
    };
    EXPECT_EQ(CarriageRun(engine), status::MemoryScanReadFailed);
}

TEST_F(SelfTestTest, TheBurnInEndsAfterItsCyclesOrAtTheFirstFailure) {
    open();
    EXPECT_EQ(RepeatedCarriageRun(engine, 3), status::Ok);
    // Each burn-in cycle adds one job to the jobsOf count for 877.
    EXPECT_EQ(ScriptedCarriage::jobsOf(device, 877), 3u);

    // A failing strip ends it at once with that strip's status.
    device.failWhen = [](size_t, bool isWrite, const std::vector<uint8_t>& frame) {
        return isWrite && !frame.empty() && frame[0] == 0x05;
    };
    // Out of 1000 requested cycles, the first failing run ends the burn-in with that run's status.
    EXPECT_EQ(RepeatedCarriageRun(engine, 1000), status::MemoryScanReadFailed);

    // The export's run is bounded too.
    device.failWhen = nullptr;
    openProcessEngine();
    // Type 0 through the export runs exactly kBurnInCycles cycles.
    EXPECT_EQ(::TestScanner(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(ScriptedCarriage::jobsOf(device, 877), kBurnInCycles);
}

TEST_F(SelfTestTest, AFailedLineWriteAtTheStartEndsTheTestQuietly) {
    open();
    // If the write to 0x90 fails, types 0, 4 and 5 all report Ok, and the carriage never starts.
    device.failRegisterWrites(0x90);
    for (uint8_t type : {0, 4, 5}) EXPECT_EQ(TestScanner(engine, type), status::Ok) << int(type);
    EXPECT_EQ(carriage.starts, 0u);

    // A fresh device and engine, failing only writes to 0x60, show that type 4 then reports
    // Register60Failed rather than ending quietly.
    ScriptedDevice second;
    ScannerEngine other;
    second.failRegisterWrites(0x60);
    ASSERT_TRUE(other.device.openDevice("scripted", second.transport()));
    EXPECT_EQ(TestScanner(other, 4), status::Register60Failed);
}

}  // namespace
}  // namespace zrt::test
