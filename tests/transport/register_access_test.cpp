/*
 * Drives the controller's register layer against the fixture's emulated device and checks the
 * exact frames sent, the retries, the sleeps they cost and the controller's shadow copy of
 * register bytes. Single-byte reads and writes are traced frame by frame. Field writes, multi-byte
 * pairs and triples, the full shadow refresh, the control-line mapping and the stable read each
 * get their own table or test. The tests lean on the fixture logs: device.writes holds raw frames,
 * registerReads and writesTo hold per-register traffic, and clock.slept totals the time spent
 * waiting between attempts.
 */
#include <gtest/gtest.h>

#include "tests/transport/controller_fixture.h"

namespace zrt::test {
namespace {

using Frame = std::vector<uint8_t>;

// A frame is a command byte (0 controller write, 1 controller read, 2 high-register write), the
// register's low byte, a length of one as 0x01 0x00, and then the data byte on writes. So 0x146
// and 0x164 go out as 0x46 and 0x64, and 0x1AB is sent as 0xAB.
TEST_F(ControllerTest, RegisterFramesCarryCommandRegisterLengthAndLowByte) {
    device.registers[0x46] = 0x5C;
    uint8_t value = 0;
    ASSERT_TRUE(controller.readControllerRegister(0x146, value));
    EXPECT_EQ(value, 0x5C);
    ASSERT_TRUE(controller.writeControllerRegister(0x90, 0x1AB));
    ASSERT_TRUE(controller.writeHighRegister(0x164, 0x20));

    const std::vector<Frame> expected = {
        {0x01, 0x46, 0x01, 0x00},
        {0x00, 0x90, 0x01, 0x00, 0xAB},
        {0x02, 0x64, 0x01, 0x00, 0x20},
    };
    EXPECT_EQ(device.writes, expected);
    // A successful controller write stores the byte actually sent, 0xAB, in the shadow.
    EXPECT_EQ(controller.RegisterShadow[0x90], 0xAB);
    // High registers have no shadow, and the read left the shadow alone.
    EXPECT_EQ(controller.RegisterShadow[0x64], 0x00);
    EXPECT_EQ(controller.RegisterShadow[0x46], 0x00);
}

// Each exchange is tried five times with a 10 ms sleep after each failure, so a refused write
// costs 5 × 10 = 50 ms and the shadow keeps its old 0x33.
TEST_F(ControllerTest, RefusedWriteFailsAfterFiveAttemptsAndFiftyMsKeepingTheShadow) {
    controller.RegisterShadow[0x80] = 0x33;
    device.failRegisterWrites(0x80);
    EXPECT_FALSE(controller.writeControllerRegister(0x80, 0x02));
    EXPECT_EQ(device.exchanges, 5u);
    EXPECT_EQ(clock.slept, 50u);
    EXPECT_EQ(controller.RegisterShadow[0x80], 0x33);

    device.failRegisterWrites(0x130);
    // The count is reset so the high-register write is measured alone; it retries just as often.
    device.exchanges = 0;
    EXPECT_FALSE(controller.writeHighRegister(0x130, 0x11));
    EXPECT_EQ(device.exchanges, 5u);
}

// Reads follow the same five tries at 10 ms each, and the caller's variable is left as it was when
// every try fails.
TEST_F(ControllerTest, FailedReadLeavesOutputUnchangedAndCostsFiftyMs) {
    device.failRegisterReads(0x46);
    uint8_t value = 0x77;
    EXPECT_FALSE(controller.readControllerRegister(0x46, value));
    EXPECT_EQ(value, 0x77);
    EXPECT_EQ(clock.slept, 50u);
}

// Exchanges 0 and 1 fail and the third succeeds: two sleeps of 10 ms make 20, with no sleep after
// the successful try.
TEST_F(ControllerTest, RetriedReadSleepsOnlyAfterTheFailedAttempts) {
    device.registers[0x46] = 0x08;
    device.failWhen = [](size_t index, bool, const std::vector<uint8_t>&) { return index < 2; };
    uint8_t value = 0;
    ASSERT_TRUE(controller.readControllerRegister(0x46, value));
    EXPECT_EQ(value, 0x08);
    EXPECT_EQ(clock.slept, 20u);
}

// An answer with no data byte is retried like a failure. One empty answer costs one 10 ms sleep,
// and five empty answers use up all attempts without touching the output.
TEST_F(ControllerTest, EmptyRegisterAnswerIsAFailedAttemptNotAValue) {
    device.registers[0x46] = 0x08;
    device.emptyRegisterAnswers = 1;
    uint8_t value = 0x77;
    ASSERT_TRUE(controller.readControllerRegister(0x46, value));
    EXPECT_EQ(value, 0x08);
    EXPECT_EQ(clock.slept, 10u);

    device.emptyRegisterAnswers = 5;
    value = 0x77;
    EXPECT_FALSE(controller.readControllerRegister(0x46, value));
    EXPECT_EQ(value, 0x77);
}

// One field write: the shadow's starting byte, the register, the field's top and bottom bit, the
// value to place, and the byte expected on the wire.
struct FieldCase {
    uint8_t shadow;
    uint32_t reg;
    unsigned hi, lo;
    uint32_t value;
    uint8_t written;
};

// The mask covers bits lo..hi, and the value is shifted to lo and cut to the mask. For example,
// 0xC7 with bits 5..3 set to 7 gives mask 0x38, then 0xC7 & ~0x38 = 0xC7, then | 0x38 = 0xFF.
TEST_F(ControllerTest, SetRegisterFieldMergesIntoTheShadowAndWritesTheWholeByte) {
    const FieldCase cases[] = {
        {0xFF, 0x98, 1, 0, 2, 0xFE},     {0xFF, 0x60, 4, 4, 8, 0xEF},  // only the lowest bit of 8 fits
        {0x00, 0x80, 5, 4, 1, 0x10},     {0xC7, 0x10, 5, 3, 7, 0xFF},
        {0x5A, 0x01, 7, 0, 0x1A5, 0xA5},  // whole byte, high bits dropped
        {0x81, 0x11, 0, 0, 0, 0x80},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "reg 0x" << std::hex << c.reg << " bits " << std::dec << c.hi << ".."
                                        << c.lo);
        device.clearLog();
        controller.RegisterShadow[c.reg] = c.shadow;
        device.registers[c.reg] = 0x3C;  // the device's own value must not matter
        ASSERT_TRUE(controller.setRegisterField(c.reg, c.hi, c.lo, c.value));
        EXPECT_EQ(device.writesTo(c.reg), std::vector<uint8_t>{c.written});
        EXPECT_EQ(controller.RegisterShadow[c.reg], c.written);
        // No register is read: the merge starts from the shadow, not from the device.
        EXPECT_TRUE(device.registerReads.empty());
    }
}

// Unlike a plain controller write, the field write keeps its merged byte in the shadow even when
// the device refuses it: 0xFF with bits 1..0 set to 2 gives 0xFE.
TEST_F(ControllerTest, FailedFieldWriteKeepsTheIntendedValueInTheShadow) {
    controller.RegisterShadow[0x98] = 0xFF;
    device.failRegisterWrites(0x98);
    EXPECT_FALSE(controller.setRegisterField(0x98, 1, 0, 2));
    EXPECT_EQ(controller.RegisterShadow[0x98], 0xFE);
}

// A top bit past 7, or a top bit below the bottom bit, is rejected before any frame is sent.
TEST_F(ControllerTest, FieldOutsideTheByteIsRefusedWithoutAWrite) {
    EXPECT_FALSE(controller.setRegisterField(0x10, 8, 0, 1));
    EXPECT_FALSE(controller.setRegisterField(0x10, 2, 3, 1));
    EXPECT_TRUE(device.writes.empty());
}

// Multi-byte values go most significant byte first to consecutive registers, and the register
// number wraps as a byte: 0x123456 at 0xFE lands in 0xFE, 0xFF and 0x00.
TEST_F(ControllerTest, MultiByteRegistersAreBigEndianAndWrapAfterFF) {
    ASSERT_TRUE(controller.writeRegisterPair(0x87, 0x1FF));
    ASSERT_TRUE(controller.writeRegisterTriple(0xFE, 0x123456));
    const std::vector<RegisterWriteRecord> expected = {
        {0x87, 0x01}, {0x88, 0xFF}, {0xFE, 0x12}, {0xFF, 0x34}, {0x00, 0x56}};
    EXPECT_EQ(registerWrites(), expected);

    device.registers[0xA5] = 0x01;
    device.registers[0xA6] = 0x02;
    device.registers[0xA7] = 0x03;
    uint32_t triple = 0;
    ASSERT_TRUE(controller.readRegisterTriple(0xA5, triple));
    EXPECT_EQ(triple, 0x010203u);

    device.registers[0xFF] = 0xAB;
    device.registers[0x00] = 0xCD;
    uint16_t pair = 0;
    ASSERT_TRUE(controller.readRegisterPair(0xFF, pair));
    EXPECT_EQ(pair, 0xABCD);
}

// With 0xC9 refusing reads, the pair at 0xC8 fails on its second byte and the triple at 0xC7 on
// its third. Neither output takes the bytes read before the failure.
TEST_F(ControllerTest, MultiByteOperationsStopAtTheFirstFailure) {
    device.failRegisterReads(0xC9);
    uint16_t pair = 0x1234;
    EXPECT_FALSE(controller.readRegisterPair(0xC8, pair));
    EXPECT_EQ(pair, 0x1234);
    uint32_t triple = 0x42;
    EXPECT_FALSE(controller.readRegisterTriple(0xC7, triple));
    EXPECT_EQ(triple, 0x42u);

    // A triple at 0x87 writes 0x87, 0x88 and 0x89 in turn, so it stops at its second register.
    device.failRegisterWrites(0x88);
    EXPECT_FALSE(controller.writeRegisterTriple(0x87, 0x010203));
    // The first byte stays written, nothing follows the failed one.
    const std::vector<RegisterWriteRecord> expected = {{0x87, 0x01}};
    EXPECT_EQ(registerWrites(), expected);
}

// The refresh walks 0x00 through 0xFE and never reads 0xFF. A register that fails is skipped and
// keeps its shadow, and the call still reports success. Each device register r holds r ^ 0x5A, so
// 0xFE is expected as 0xA4.
TEST_F(ControllerTest, ReadAllRegistersFillsTheShadowExceptFFAndSurvivesFailures) {
    for (unsigned r = 0; r < 256; ++r) device.registers[r] = static_cast<uint8_t>(r ^ 0x5A);
    controller.RegisterShadow[0x46] = 0x99;
    controller.RegisterShadow[0xFF] = 0x11;
    device.failRegisterReads(0x46);
    EXPECT_TRUE(controller.readAllRegisters());

    // The fixture logs only answered reads, so the failed 0x46 is left out of the expected list.
    std::vector<uint8_t> expectedReads;
    for (unsigned r = 0; r <= 0xFE; ++r)
        if (r != 0x46) expectedReads.push_back(static_cast<uint8_t>(r));
    EXPECT_EQ(device.registerReads, expectedReads);
    EXPECT_EQ(controller.RegisterShadow[0x00], 0x5A);
    EXPECT_EQ(controller.RegisterShadow[0xFE], 0xFE ^ 0x5A);
    EXPECT_EQ(controller.RegisterShadow[0x46], 0x99);
    EXPECT_EQ(controller.RegisterShadow[0xFF], 0x11);
}

struct LineCase {
    unsigned line;
    uint8_t reg;
    uint8_t bit;
};

TEST_F(ControllerTest, ControlLinesMapToTheirRegisterBit) {
    const LineCase cases[] = {{0, 0x91, 0},  {4, 0x91, 4},  {5, 0x90, 0},  {6, 0x90, 1}, {8, 0x90, 3},
                              {11, 0x90, 6}, {12, 0x90, 7}, {13, 0x9B, 0}, {15, 0x9B, 2}};
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line);
        // Setting a line writes the shadow byte with its bit set, so with a zero shadow exactly 1
        // << bit goes out.
        controller.RegisterShadow[c.reg] = 0x00;
        device.clearLog();
        ASSERT_TRUE(controller.setControlLine(c.line, 1));
        EXPECT_EQ(device.writesTo(c.reg), std::vector<uint8_t>{static_cast<uint8_t>(1u << c.bit)});

        bool state = false;
        device.registers[c.reg] = static_cast<uint8_t>(1u << c.bit);
        ASSERT_TRUE(controller.readControlLine(c.line, state));
        EXPECT_TRUE(state);
        // Every other bit is set here, so a false result shows that the other bits do not make the
        // line read high.
        device.registers[c.reg] = static_cast<uint8_t>(~(1u << c.bit));
        ASSERT_TRUE(controller.readControlLine(c.line, state));
        EXPECT_FALSE(state);
    }
    bool state = false;
    EXPECT_FALSE(controller.setControlLine(16, 1));
    EXPECT_FALSE(controller.readControlLine(16, state));
}

// One stable read: successive device answers (the last one repeats), the read from which failures
// start, and the expected result, output and count of answered reads.
struct StableCase {
    const char* name;
    std::vector<uint8_t> answers;  // successive values of the register
    unsigned failFromRead;         // 0: no failure
    Controller::StableReadResult result;
    uint8_t value;
    size_t reads;
};

// Reads are compared pairwise on mask 0x08 until two in a row agree, up to six reads, and the
// later read is returned in full. For example, 0x01, 0x09, 0x19 mask to 0, 8, 8, so the second and
// third agree and 0x19 comes back after three reads.
TEST_F(ControllerTest, StableReadAgreesOnTheBitsOfInterestOrNamesItsFailure) {
    using R = Controller::StableReadResult;
    const StableCase cases[] = {
        {"agree at once", {0x08, 0x08}, 0, R::Ok, 0x08, 2},
        {"other bits ignored", {0x08, 0xF8}, 0, R::Ok, 0xF8, 2},
        {"agree after a bounce", {0x01, 0x09, 0x19}, 0, R::Ok, 0x19, 3},
        {"agree on the sixth read", {0, 8, 0, 8, 0, 0}, 0, R::Ok, 0x00, 6},
        {"never agree", {0, 8, 0, 8, 0, 8}, 0, R::NoAgreement, 0x77, 6},
        {"first read fails", {0x08}, 1, R::FirstReadFailed, 0x77, 0},
        {"later read fails", {0x08}, 2, R::LaterReadFailed, 0x77, 1},
    };
    for (const StableCase& c : cases) {
        SCOPED_TRACE(c.name);
        device.clearLog();
        // The previous case's failure predicate is cleared before each case.
        device.failWhen = nullptr;
        if (c.failFromRead) failReadsOf(0x46, c.failFromRead);
        const std::vector<uint8_t>& answers = c.answers;
        size_t served = 0;
        // The override serves the answers in order and repeats the last one once they run out.
        device.onRegisterRead = [&](uint8_t, unsigned) -> std::optional<uint8_t> {
            return answers[std::min(served++, answers.size() - 1)];
        };
        uint8_t value = 0x77;
        EXPECT_EQ(controller.readStableRegister(0x46, 0x08, value), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(device.registerReads.size(), c.reads);
    }
}

}  // namespace
}  // namespace zrt::test
