/*
 * Checks how Controller::openDevice accepts or rejects a scripted device, and what state it leaves
 * on each path. On success it reads the bus speed from bit 0 of register 0xD0 and the revision
 * from an optional summary. On failure it rejects a wrong descriptor before any bulk exchange, and
 * closes the device when the bus speed is unreadable. Unlike ControllerTest, this fixture installs
 * only the virtual clock, so each test opens the device itself.
 */
#include <gtest/gtest.h>

#include "tests/transport/controller_fixture.h"

namespace zrt::test {
namespace {

class OpenDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { platform::InstallClock(&clock); }
    void TearDown() override { platform::InstallClock(nullptr); }

    VirtualClock clock;
    ScriptedDevice device;
    Controller controller;
};

TEST_F(OpenDeviceTest, BusSpeedComesFromBitZeroOfD0) {
    const struct {
        uint8_t d0;
        uint32_t busSpeed;
    } cases[] = {{0x01, 2}, {0x00, 1}, {0xFE, 1}, {0xFF, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "0xD0 = " << unsigned(c.d0));
        device.registers[0xD0] = c.d0;
        ASSERT_TRUE(controller.openDevice("scripted", device.transport()));
        EXPECT_TRUE(controller.isOpen());
        EXPECT_EQ(controller.BusSpeed, c.busSpeed);
        // 0xD0 is the last register read during the open.
        EXPECT_EQ(device.registerReads.back(), 0xD0);
        controller.closeDevice();
    }
}

TEST_F(OpenDeviceTest, DeviceRevisionComesFromTheOptionalSummary) {
    ASSERT_TRUE(controller.openDevice("scripted", device.transport()));
    EXPECT_EQ(controller.DeviceRevision, 0);
    controller.closeDevice();
    // The summary holds vendor 0x5A17, product 0x3C42, bcdDevice 0x0109 and language 0x0409, each
    // little-endian; the revision is the bcdDevice value.
    device.summary = std::array<uint8_t, 8>{0x17, 0x5A, 0x42, 0x3C, 0x09, 0x01, 0x09, 0x04};
    ASSERT_TRUE(controller.openDevice("scripted", device.transport()));
    EXPECT_EQ(controller.DeviceRevision, 0x0109);
}

TEST_F(OpenDeviceTest, WrongOrUnreadableDescriptorClosesTheDeviceBeforeAnyFrame) {
    const struct {
        const char* name;
        size_t byte;
        uint8_t value;
        bool descriptorSucceeds;
    } cases[] = {
        {"other vendor", 8, 0x18, true},   {"other vendor high byte", 9, 0x5B, true},
        {"other product", 10, 0x43, true}, {"other product high byte", 11, 0x3D, true},
        {"request fails", 0, 18, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice other;
        other.descriptor[c.byte] = c.value;
        other.descriptorSucceeds = c.descriptorSucceeds;
        EXPECT_FALSE(controller.openDevice("scripted", other.transport()));
        EXPECT_FALSE(controller.isOpen());
        EXPECT_TRUE(other.closed);
        EXPECT_EQ(other.exchanges, 0u);
    }
}

TEST_F(OpenDeviceTest, UnreadableBusSpeedRegisterClosesTheDevice) {
    device.failRegisterReads(0xD0);
    EXPECT_FALSE(controller.openDevice("scripted", device.transport()));
    EXPECT_FALSE(controller.isOpen());
    EXPECT_TRUE(device.closed);
    // The unreadable register is tried five times in all, with 50 ms of virtual sleep, before the
    // device is closed.
    EXPECT_EQ(device.exchanges, 5u);
    EXPECT_EQ(clock.slept, 50u);
}

TEST_F(OpenDeviceTest, PathThatCannotBeOpenedLeavesTheDeviceClosed) {
    device.openSucceeds = false;
    EXPECT_FALSE(controller.openDevice("scripted", device.transport()));
    EXPECT_FALSE(controller.isOpen());
    EXPECT_EQ(device.exchanges, 0u);
    EXPECT_FALSE(controller.openDevice("no-such-device"));
    EXPECT_FALSE(controller.isOpen());
    // No bus carries address 255 for long; the open must fail, not hang.
    EXPECT_FALSE(controller.openDevice("usb:255:255"));
    EXPECT_FALSE(controller.isOpen());
}

TEST_F(OpenDeviceTest, ClosedDeviceRefusesEveryExchangeAndClosesTwiceQuietly) {
    ASSERT_TRUE(controller.openDevice("scripted", device.transport()));
    controller.closeDevice();
    EXPECT_TRUE(device.closed);
    // A second close does nothing, and no later call reaches the device.
    controller.closeDevice();
    const size_t before = device.exchanges;
    uint8_t value = 0;
    EXPECT_FALSE(controller.readControllerRegister(0x46, value));
    EXPECT_FALSE(controller.writeControllerRegister(0x46, 1));
    uint8_t buffer[16];
    EXPECT_FALSE(controller.readImageData(buffer, sizeof buffer));
    EXPECT_EQ(device.exchanges, before);
}

TEST_F(OpenDeviceTest, ReopeningClosesThePreviousDevice) {
    ASSERT_TRUE(controller.openDevice("scripted", device.transport()));
    ScriptedDevice second;
    ASSERT_TRUE(controller.openDevice("scripted", second.transport()));
    EXPECT_TRUE(device.closed);
    EXPECT_FALSE(second.closed);
}

}  // namespace
}  // namespace zrt::test
