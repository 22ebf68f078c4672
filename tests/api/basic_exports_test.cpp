/*
 * Tests the simple exported calls. It covers fixed answers that ignore the handle and a status
 * query that reads the last status without waiting for the busy flag. It also covers the refusal
 * of null outputs, TerminateScanner with and without an open device, and the register exports
 * against a scripted device or a closed one. Each test that changes LastStatus, OriginOffset or
 * the open flag sets it back, since they are shared by the whole process.
 */
#include <gtest/gtest.h>

#include "engine/api/export_support.h"
#include "engine/core/scanner_engine.h"
#include "engine/core/shared_state.h"
#include "tests/support/scripted_device.h"
#include "zrtl5617.h"

namespace zrt {
namespace {

TEST(SimpleExports, FixedAnswersForAnyHandle) {
    for (ZrtHandle handle : {0u, 1u, 0xFFFFFFFFu}) {
        // The outputs start at values the calls never answer, so each check proves a write.
        uint8_t adf = 0x55;
        uint32_t version = 0x55555555;
        uint16_t size = 0;
        EXPECT_EQ(GetADFMode(handle, &adf), 1);
        EXPECT_EQ(adf, 0);
        EXPECT_EQ(GetKelvoAPIVersion(handle, &version), 1);
        EXPECT_EQ(version, 0u);
        EXPECT_EQ(GetScannerAbilitySize(handle, &size), 1);
        EXPECT_EQ(size, 512);
    }
}

TEST(SimpleExports, StatusReadsTheLastRecordedValueWithoutTheLock) {
    LastStatus() = status::FilmXOrigin;
    // Held by "another caller": the status query must not wait for it.
    AcquireBusyFlag();
    uint16_t value = 0;
    EXPECT_EQ(GetScannerStatus(0, &value), 1);
    ReleaseBusyFlag();
    EXPECT_EQ(value, status::FilmXOrigin);
    LastStatus() = status::Ok;
}

TEST(SimpleExports, NullOutputIsRefusedNotWritten) {
    EXPECT_EQ(GetScannerStatus(0, nullptr), 0);
    EXPECT_EQ(GetADFMode(0, nullptr), 0);
    EXPECT_EQ(GetKelvoAPIVersion(0, nullptr), 0);
    EXPECT_EQ(GetScannerAbilitySize(0, nullptr), 0);
    EXPECT_EQ(ReadRegister(0x46, nullptr), 0);
}

TEST(TerminateScanner, WithoutFindScannerClearsStatusAndFreesTheFlag) {
    LastStatus() = status::PushButtonReadFailed;
    // With no device opened, TerminateScanner still succeeds, clears the status and frees the busy
    // flag.
    Engine().process.DeviceOpened = 0;
    EXPECT_EQ(TerminateScanner(0), 1);
    EXPECT_EQ(LastStatus(), status::Ok);
    EXPECT_EQ(SharedState().BusyFlag, 0u);
    // A second call finds the flag free again.
    EXPECT_EQ(TerminateScanner(7), 1);
}

class OpenDeviceTest : public ::testing::Test {
protected:
    // The scripted device stands behind the engine; clearing its log leaves only the test's own
    // traffic to check.
    void SetUp() override {
        ASSERT_TRUE(Engine().device.openDevice("scripted", device.transport()));
        device.clearLog();
    }
    void TearDown() override {
        Engine().device.closeDevice();
        Engine().process.DeviceOpened = 0;
    }
    test::ScriptedDevice device;
};

TEST_F(OpenDeviceTest, TerminateClosesAnOpenedDeviceAndKeepsTheOriginOffset) {
    Engine().process.DeviceOpened = 1;
    SharedState().OriginOffset = 1234;
    LastStatus() = status::MotionTimeout;
    EXPECT_EQ(TerminateScanner(0), 1);
    EXPECT_EQ(Engine().process.DeviceOpened, 0u);
    EXPECT_FALSE(Engine().device.isOpen());
    EXPECT_TRUE(device.closed);
    EXPECT_EQ(LastStatus(), status::Ok);
    EXPECT_EQ(SharedState().OriginOffset, 1234);
    // Closing writes no registers to the device.
    EXPECT_TRUE(device.registerWrites.empty());
    SharedState().OriginOffset = 0;
}

TEST_F(OpenDeviceTest, RegisterExportsUseTheLowByteAndLeaveTheStatus) {
    LastStatus() = status::FilmYEnd;
    device.registers[0x46] = 0x5C;
    uint8_t value = 0;
    // Only the low byte picks the register, so 0x146 reads 0x46.
    EXPECT_EQ(ReadRegister(0x146, &value), 1);
    EXPECT_EQ(value, 0x5C);
    EXPECT_EQ(Engine().device.RegisterShadow[0x46], 0);  // a read does not touch the shadow

    // 0x1234 is cut to 0x34 both on the device and in the shadow.
    EXPECT_EQ(WriteRegister(0xA5, 0x1234), 1);
    ASSERT_EQ(device.registerWrites.size(), 1u);
    EXPECT_EQ(device.registerWrites[0].reg, 0xA5u);
    EXPECT_EQ(device.registerWrites[0].value, 0x34);
    EXPECT_EQ(Engine().device.RegisterShadow[0xA5], 0x34);

    device.failRegisterWrites(0x60);
    // A failed write answers 0 but keeps the earlier status.
    EXPECT_EQ(WriteRegister(0x60, 1), 0);
    EXPECT_EQ(LastStatus(), status::FilmYEnd);
    LastStatus() = status::Ok;
}

TEST(RegisterExports, ClosedDeviceAnswersZeroAndLeavesTheStatus) {
    ASSERT_FALSE(Engine().device.isOpen());
    LastStatus() = status::FilmHeight;
    uint8_t value = 0x77;
    // On a closed device the read fails and leaves the output byte as it was.
    EXPECT_EQ(ReadRegister(0x46, &value), 0);
    EXPECT_EQ(value, 0x77);
    EXPECT_EQ(WriteRegister(0x46, 1), 0);
    EXPECT_EQ(LastStatus(), status::FilmHeight);
    LastStatus() = status::Ok;
}

}  // namespace
}  // namespace zrt
