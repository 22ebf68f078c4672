/*
 * Checks the controller's status predicates against the fixture device. Busy flags come from masks
 * of register 0x46. The home sensor is read after clearing bit 1 of 0x90, with a stable read of
 * 0x46. Film adapter detection uses two agreeing reads of 0x90. Each output starts opposite to its
 * expected value, so a predicate that leaves it unwritten fails the test.
 */
#include <gtest/gtest.h>

#include "tests/transport/controller_fixture.h"

namespace zrt::test {
namespace {

// The cases fit masks of 0x43 for motion (mode 0), 0x02 for scan stop (mode 1) and 0x01 for
// controller busy. 0xBC sets none of those bits, so all three read idle.
TEST_F(ControllerTest, BusyPredicatesTestTheirMaskOfTheStatusRegister) {
    const struct {
        uint8_t status;
        bool motion, scanStop, controller;
    } cases[] = {
        {0x40, true, false, false},  {0x02, true, true, false},   {0x01, true, false, true},
        {0x08, false, false, false}, {0xBC, false, false, false}, {0x43, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "0x46 = 0x" << std::hex << unsigned(c.status));
        device.registers[0x46] = c.status;
        bool motion = !c.motion, scanStop = !c.scanStop, busy = !c.controller;
        EXPECT_EQ(controller.readMotionBusy(motion, 0), status::Ok);
        EXPECT_EQ(controller.readMotionBusy(scanStop, 1), status::Ok);
        EXPECT_EQ(controller.readControllerBusy(busy), status::Ok);
        EXPECT_EQ(motion, c.motion);
        EXPECT_EQ(scanStop, c.scanStop);
        EXPECT_EQ(busy, c.controller);
    }
}

// A failed read reports its own status and clears the flag, even though the register holds 0xFF.
TEST_F(ControllerTest, UnreadableStatusRegisterIsReportedAndNeverBusy) {
    device.registers[0x46] = 0xFF;
    device.failRegisterReads(0x46);
    bool busy = true;
    EXPECT_EQ(controller.readMotionBusy(busy, 0), status::StatusRegisterReadFailed);
    EXPECT_FALSE(busy);
    busy = true;
    EXPECT_EQ(controller.readControllerBusy(busy), status::StatusRegisterReadFailed);
    EXPECT_FALSE(busy);
}

// The shadow 0xFF with bit 1 cleared gives the 0xFD written to 0x90. Then 20 ms pass before the
// first read of 0x46, and two agreeing reads with bit 3 set mean at home.
TEST_F(ControllerTest, HomeSensorLowersTheTransferLineWaitsThenReadsStably) {
    controller.RegisterShadow[0x90] = 0xFF;
    device.registers[0x46] = 0x08;
    uint64_t sleptBeforeFirstRead = 0;
    device.onRegisterRead = [&](uint8_t reg, unsigned count) -> std::optional<uint8_t> {
        if (reg == 0x46 && count == 1) sleptBeforeFirstRead = clock.slept;
        // Returning no value lets the device answer from its register table.
        return std::nullopt;
    };
    bool atHome = false;
    ASSERT_TRUE(controller.readHomeSensor(atHome));
    EXPECT_TRUE(atHome);
    EXPECT_EQ(device.writesTo(0x90), std::vector<uint8_t>{0xFD});
    EXPECT_EQ(sleptBeforeFirstRead, 20u);
    EXPECT_EQ(device.registerReads, (std::vector<uint8_t>{0x46, 0x46}));
}

TEST_F(ControllerTest, HomeSensorFailuresReportFalseAndNotAtHome) {
    // Bit 3 changing between every two reads: no agreement after six reads.
    device.onRegisterRead = [](uint8_t, unsigned count) -> std::optional<uint8_t> {
        return static_cast<uint8_t>(count % 2 ? 0x08 : 0x00);
    };
    bool atHome = true;
    EXPECT_FALSE(controller.readHomeSensor(atHome));
    EXPECT_FALSE(atHome);
    EXPECT_EQ(device.registerReads.size(), 6u);

    device.clearLog();
    // A refused write to 0x90 ends the call before any status read.
    device.failRegisterWrites(0x90);
    atHome = true;
    EXPECT_FALSE(controller.readHomeSensor(atHome));
    EXPECT_FALSE(atHome);
    EXPECT_TRUE(device.registerReads.empty());
}

TEST_F(ControllerTest, FilmAdapterIsPresentWhenLineEightReadsLowTwice) {
    const struct {
        uint8_t line8Register;
        bool present;
    } cases[] = {{0x00, true}, {0xF7, true}, {0x08, false}, {0xFF, false}};
    for (const auto& c : cases) {
        device.clearLog();
        device.registers[0x90] = c.line8Register;
        bool present = !c.present;
        EXPECT_EQ(controller.detectFilmAdapter(present), status::Ok);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(device.registerReads, (std::vector<uint8_t>{0x90, 0x90}));
    }
}

// Each failure kind has its own status and leaves present false. Alternating bit 3 uses up six
// reads, and failures from the first or from the second read map to the first-read and later-read
// statuses.
TEST_F(ControllerTest, FilmAdapterDetectionNamesEachKindOfFailure) {
    bool present = true;
    device.onRegisterRead = [](uint8_t, unsigned count) -> std::optional<uint8_t> {
        return static_cast<uint8_t>(count % 2 ? 0x00 : 0x08);
    };
    EXPECT_EQ(controller.detectFilmAdapter(present), status::FilmAdapterUnstable);
    EXPECT_FALSE(present);
    EXPECT_EQ(device.registerReads.size(), 6u);

    device.onRegisterRead = nullptr;
    failReadsOf(0x90, 1);
    present = true;
    EXPECT_EQ(controller.detectFilmAdapter(present), status::FilmAdapterFirstReadFailed);
    EXPECT_FALSE(present);

    failReadsOf(0x90, 2);
    present = true;
    EXPECT_EQ(controller.detectFilmAdapter(present), status::FilmAdapterLaterReadFailed);
    EXPECT_FALSE(present);
}

}  // namespace
}  // namespace zrt::test
