/*
 * Checks that the scan-programming calls turn resolution, light source, exposure and window
 * requests into the expected controller register writes and uploaded tables on the scripted
 * device. Each test makes one engine call: SetScanWindow, SetSensorMode, SetExposure, ProgramScan,
 * WriteScanTiming, MoveCarriage or StartEngine. It then checks the device's write log through
 * writesTo, last and lastTriple, or the engine's register shadow. Several results depend on the
 * shared film-adapter position, so the fixture sets it to 3 and individual cases override it.
 * Looping tests clear the log per case, so last() sees only that case's writes.
 */
#include <gtest/gtest.h>

#include "engine/core/shared_state.h"
#include "engine/motion/carriage_motion.h"
#include "engine/motion/scan_programming.h"
#include "engine/motion/scan_timing.h"
#include "tests/motion/motion_fixture.h"

namespace zrt::test {
namespace {

class ScanProgrammingTest : public MotionTest {
protected:
    // The base SetUp must run first: it opens the engine on the scripted device and installs the
    // virtual clock. Only then can the shared state be set.
    void SetUp() override {
        MotionTest::SetUp();
        // Position 3 gives the film window offset that the film cases in
        // WindowArithmeticAndRegisters expect (x start 9968 lands on sensor pixel 388).
        SharedState().FAUScanPosition = 3;
    }
    // The window registers written, in order.
    std::vector<RegisterWriteRecord> windowWrites() const {
        // Writes are kept in log order and repeats are not merged, because the expected sequence
        // holds two writes to 0x07.
        std::vector<RegisterWriteRecord> out;
        for (const auto& w : device.registerWrites)
            if (w.reg >= 0x07 && w.reg <= 0x0B) out.push_back(w);
        return out;
    }
};

// start and end are sensor pixel addresses that go out high byte then low byte to 0x08-0x0B. pad
// is the count of pixels added after width, and reg07 holds the high address bits.
struct WindowCase {
    const char* name;
    uint16_t dpi;
    uint8_t source;
    uint32_t xStart, width;
    uint32_t start, end, shadingIndex, pad;
    uint8_t reg07;
};

TEST_F(ScanProgrammingTest, WindowArithmeticAndRegisters) {
    // Widths are in units of 1/4800 inch, so 8000 at 600 dpi is 1000 pixels, padded by 8 to 1008.
    // At 300 dpi, x start 800 moves the start 100 sensor pixels past 435. The window then spans
    // 1000 + 2 × 12 = 1024 sensor pixels for 500 + 12 output pixels. At 4800 dpi the end 241764
    // exceeds 16 bits, so 0x07 carries bits 0x0F.
    const WindowCase cases[] = {
        {"600 dpi document from 0, 1000 pixels", 600, 1, 0, 8000, 435, 435 + 1008 - 1, 435, 8, 0x00},
        {"1024 pixels need no pad", 600, 1, 0, 8192, 435, 435 + 1024 - 1, 435, 0, 0x00},
        {"film at its offset starts at S", 600, 12, 9968, 8000, 388, 388 + 1008 - 1, 388, 8, 0x00},
        {"film left of its offset is clamped", 600, 12, 100, 8000, 388, 388 + 1008 - 1, 388, 8, 0x00},
        {"300 dpi halves the sensor pixels", 300, 1, 800, 8000, 435 + 100, 535 + 1000 + 12 * 2 - 1, 435, 12, 0x00},
        {"4800 dpi uses the high address bits", 4800, 1, 200000, 40832, 200933, 241764, 933, 0, 0x0F},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        device.clearLog();
        // Each case starts from the same shadowed 0x07 value, because the expected writes depend
        // on what the register held before.
        engine.device.RegisterShadow[0x07] = 0;
        ScanWindow window;
        ASSERT_EQ(SetScanWindow(engine, c.dpi, LightSourceFromByte(c.source), c.xStart, c.width, window), 0);
        EXPECT_EQ(window.shadingIndex, c.shadingIndex);
        EXPECT_EQ(window.padPixels, c.pad);
        // Register 0x07 is written twice, first with only its 0x0C bits and then in full, before
        // the start and end bytes.
        const std::vector<RegisterWriteRecord> expected = {
            {0x07, static_cast<uint8_t>(c.reg07 & 0x0C)}, {0x07, c.reg07},
            {0x08, static_cast<uint8_t>(c.start >> 8)},   {0x09, static_cast<uint8_t>(c.start)},
            {0x0A, static_cast<uint8_t>(c.end >> 8)},     {0x0B, static_cast<uint8_t>(c.end)},
        };
        EXPECT_EQ(windowWrites(), expected);
    }
}

TEST_F(ScanProgrammingTest, FilmWindowAtAdapterPosition2) {
    // At position 2 the film offset is 4809 units. The extra 80 units at 600 dpi are 10 pixels, so
    // the start becomes 388 + 10, and only its low byte in 0x09 is compared.
    SharedState().FAUScanPosition = 2;
    ScanWindow window;
    ASSERT_EQ(SetScanWindow(engine, 600, LightSource::FilmInfrared, 4809 + 80, 8000, window), 0);
    EXPECT_EQ(last(0x09), (388u + 10) & 0xFF);
}

// pulses is the count of sensor-mode pulses, measured by the time slept. reduction is the expected
// low nibble of register 0xB0.
struct SensorCase {
    uint16_t dpi;
    uint8_t source;
    uint8_t fauPosition;
    unsigned pulses;
    uint8_t reduction;
};

TEST_F(ScanProgrammingTest, SensorModePulsesAndReduction) {
    // Document pulses grow with resolution: 1 up to 600 dpi, 2 at 1200 and 4 from 2400. Source 12
    // at 2400 dpi adds 8 pulses at adapter position 3 and 4 at position 2. Source 4 at 300 dpi
    // adds 4 at position 2.
    const SensorCase cases[] = {
        {75, 1, 3, 1, 3},        {600, 1, 3, 1, 0},       {1200, 1, 3, 2, 0}, {2400, 1, 3, 4, 1},
        {2400, 12, 3, 3 + 8, 0}, {2400, 12, 2, 3 + 4, 0}, {4800, 1, 3, 4, 0}, {300, 4, 2, 1 + 4, 1},
    };
    for (const SensorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, source " << int(c.source));
        SharedState().FAUScanPosition = c.fauPosition;
        clock.slept = 0;
        device.clearLog();
        ASSERT_EQ(SetSensorMode(engine, c.dpi, LightSourceFromByte(c.source)), 0);
        EXPECT_EQ(clock.slept, 2u * c.pulses);  // 1 ms high, 1 ms low per pulse
        EXPECT_EQ(last(0xB0) & 0x0F, c.reduction);
    }
    device.clearLog();
    // A resolution of 0 leaves the sensor mode untouched: no register is written at all.
    EXPECT_EQ(SetSensorMode(engine, 0, LightSource::Document), 0);
    EXPECT_TRUE(device.registerWrites.empty());
}

TEST_F(ScanProgrammingTest, ExposureRegisters) {
    ChannelExposure exposure;
    exposure.level = {255, 254, 253, 252};
    exposure.exposure = {0x1234, 0x0102, 0x0A0B, 1};
    // Three channels, bus 2, 24-bit, 300 dpi: the line period 5600 matches the period table entry
    // for those settings.
    ASSERT_EQ(SetExposure(engine, 3, exposure, LightSource::Document, 2, 24, 300), 0);
    EXPECT_EQ(device.writesTo(0x64), std::vector<uint8_t>{0});
    EXPECT_EQ(device.writesTo(0x65), std::vector<uint8_t>{0});
    EXPECT_EQ(lastTriple(0x61), 5600u);
    EXPECT_EQ(last(0x50), 0x04u);
    EXPECT_EQ(last(0x51), 0x07u);
    // Levels go to 0x5A-0x5D in channel order. Exposures go to the pairs 0x52/0x53 through
    // 0x58/0x59, high byte first: 0x1234 gives 0x12 and 0x34, and 0x0A0B leaves 0x0B in 0x57.
    EXPECT_EQ(last(0x5A), 255u);
    EXPECT_EQ(last(0x5D), 252u);
    EXPECT_EQ(last(0x52), 0x12u);
    EXPECT_EQ(last(0x53), 0x34u);
    EXPECT_EQ(last(0x57), 0x0Bu);
    EXPECT_EQ(last(0x59), 1u);
    EXPECT_EQ(device.writesTo(0x5E), std::vector<uint8_t>{2});
    EXPECT_EQ(device.writesTo(0x5F), (std::vector<uint8_t>{0, 3}));
    EXPECT_EQ(device.writesTo(0x60).size(), 4u);

    // Film periods carry the multiplier; one channel selects green alone.
    device.clearLog();
    engine.ExposureMultiplier = 12288;
    // Film at 600 dpi on bus 2 has period 5896. A multiplier of 12288, three times 4096, gives
    // 5896 × 3 = 17688.
    ASSERT_EQ(SetExposure(engine, 1, exposure, LightSource::FilmInfrared, 2, 24, 600), 0);
    EXPECT_EQ(lastTriple(0x61), 17688u);
    EXPECT_EQ(last(0x51), 0x02u);
}

TEST_F(ScanProgrammingTest, KindTwoTakesTheLowerLinePeriodOnTheSameWindow) {
    // Kind QuarterLinePeriod keeps the 600 dpi window (start 435) but programs the lower period
    // 5896 in 0x61.
    const ChannelExposure exposure;
    ScanSetup setup;
    setup.xDpi = 600;
    setup.yDpi = 600;
    setup.depth = 24;
    setup.width = 8000;
    setup.lines = 4;
    setup.exposure = &exposure;
    ASSERT_EQ(ProgramScan(engine, setup, ScanKind::QuarterLinePeriod), 0);
    EXPECT_EQ(lastTriple(0x61), 5896u);  // the 150 dpi period
    EXPECT_EQ(last(0x09), 435u & 0xFF);
    // 1000 pixels × 3 bytes gives 3000 raw bytes, and the 8 pad pixels add 24. Register 0xA1 then
    // receives (3000 + 24) × 2 + 16 = 6064.
    EXPECT_EQ(engine.progress.RawLineBytes, 3000u);
    EXPECT_EQ(engine.progress.RawLineExtra, 24u);
    EXPECT_EQ(lastTriple(0xA1), (3000u + 24) * 2 + 16);
    EXPECT_EQ(lastTriple(0x66), 12u);  // lines x channels
}

TEST_F(ScanProgrammingTest, SixteenBitJobsUploadNoGamma) {
    const ChannelExposure exposure;
    ScanSetup setup;
    setup.xDpi = setup.yDpi = 300;
    setup.width = 4800;
    setup.lines = 1;
    setup.exposure = &exposure;
    // The 8-bit pass comes last, so its data writes include three gamma uploads ahead of the five
    // motor tables. The 16- and 48-bit passes upload only the motor tables and leave shadow 0x01
    // bit 0 clear.
    for (uint8_t depth : {uint8_t{16}, uint8_t{48}, uint8_t{8}}) {
        SCOPED_TRACE(int(depth));
        device.clearLog();
        setup.depth = depth;
        ASSERT_EQ(ProgramScan(engine, setup, ScanKind::Normal), 0);
        const bool byteDepth = depth == 8;
        EXPECT_EQ(device.dataWrites.size(), byteDepth ? 3u + 5u : 5u);
        EXPECT_EQ(engine.device.RegisterShadow[0x01] & 0x01, byteDepth ? 1 : 0);
        if (byteDepth) {
            EXPECT_EQ(device.dataWrites[0][200], 200);  // identity gamma
        }
    }
}

TEST_F(ScanProgrammingTest, WorkedExampleTimingRegistersAndTable) {
    // The memory layout is selected before the log is cleared, so the timing writes alone are
    // checked.
    ASSERT_TRUE(engine.device.selectMemoryLayout(0));
    device.clearLog();
    const MotorTiming t = LookupScanTiming(engine, LightSource::Document, 2, 24, 3, 300);
    // 100 steps land in 0x1D-0x1F and 30 in 0x66-0x68. Registers 0x14 and 0x15 take 124 and 131
    // straight from the timing lookup.
    ASSERT_EQ(WriteScanTiming(engine, 100, 30, 0, 0, 0, 0, t), 0);
    EXPECT_EQ(last(0x12), 64u);
    EXPECT_EQ(last(0x13), 64u);
    EXPECT_EQ(last(0x16), 64u);
    EXPECT_EQ(last(0x21), 6u);
    EXPECT_EQ(last(0x20), 6u);
    EXPECT_EQ(last(0x14), 124u);
    EXPECT_EQ(last(0x15), 131u);
    EXPECT_EQ(last(0x17), 2u);
    EXPECT_EQ(last(0x18), 0u);
    EXPECT_EQ(lastTriple(0x1D), 100u);
    EXPECT_EQ(lastTriple(0x66), 30u);
    EXPECT_EQ(lastTriple(0x1A), 2u);
    EXPECT_EQ(last(0x43), 0x1Cu);
    EXPECT_EQ((last(0x44) << 8) | last(0x45), 0x9C38u);
    // The 32 registers 0x23-0x42 hold the two 16-entry profiles, all 10 for this row.
    for (uint32_t reg = 0x23; reg <= 0x42; ++reg) EXPECT_EQ(last(reg), 10u) << reg;
    EXPECT_EQ(engine.device.RegisterShadow[0x11], 0x81);  // runs forward, no home stop
    EXPECT_EQ(engine.device.RegisterShadow[0x10] & 0x06, 0x04);

    ASSERT_EQ(device.dataWrites.size(), 5u);
    // Before each of the five table uploads, 0x75 selects the table: 0, 2, 4, 6 and 8.
    EXPECT_EQ(device.writesTo(0x75), (std::vector<uint8_t>{0x00, 0x02, 0x04, 0x06, 0x08}));
    const std::vector<uint8_t>& table0 = device.dataWrites[0];
    ASSERT_GE(table0.size(), 256u);
    // Entries are 16-bit little-endian. Entries 0-48 hold the start period 12800, then the ramp
    // falls to the end period 4200 at entry 127.
    const auto entry = [&](unsigned d) { return table0[2 * d] | (table0[2 * d + 1] << 8); };
    EXPECT_EQ(entry(0), 12800);
    EXPECT_EQ(entry(48), 12800);
    EXPECT_EQ(entry(49), 12476);
    EXPECT_EQ(entry(87), 6365);
    EXPECT_EQ(entry(127), 4200);

    // Strip scans into memory run with the fixed motor control values.
    device.clearLog();
    // Passing 1 as the last argument marks a strip scan into memory. Registers 0x13, 0x14, 0x15
    // and 0x17 then take the fixed values 0, 1, 1 and 1 whatever the timing holds.
    ASSERT_EQ(WriteScanTiming(engine, 4, 6, 0, 0, 0, 1, t), 0);
    EXPECT_EQ(last(0x13), 0u);
    EXPECT_EQ(last(0x14), 1u);
    EXPECT_EQ(last(0x15), 1u);
    EXPECT_EQ(last(0x17), 1u);
}

TEST_F(ScanProgrammingTest, MoveWithoutResolution) {
    // kHeldNudge moves without a resolution: the 600 dpi window is still programmed but no
    // sensor-mode pulses are sent, so no time passes.
    ASSERT_EQ(MoveCarriage(engine, kHeldNudge), 0);
    EXPECT_EQ(clock.slept, 0u);          // no sensor mode pulses
    EXPECT_EQ(last(0x09), 435u & 0xFF);  // the 600 dpi window
    EXPECT_EQ(lastTriple(0x1D), 2u);
    EXPECT_EQ(last(0x12), 1u);
    EXPECT_EQ(last(0x16), 1u);
    EXPECT_EQ(last(0x22), 1u);
    EXPECT_EQ(last(0x21), 6u);
    EXPECT_EQ(last(0x18), 0u);
    EXPECT_EQ(engine.device.RegisterShadow[0x10] & 0x10, 0x10);  // the carriage held
    ASSERT_GE(device.dataWrites.size(), 5u);
    // The last five data writes are the motor tables. Table 0 starts 0x80 0x25 0x01 0x00, that is
    // entries 9600 and 1, the two-entry move ramp.
    const std::vector<uint8_t>& table0 = device.dataWrites[device.dataWrites.size() - 5];
    EXPECT_EQ(std::vector<uint8_t>(table0.begin(), table0.begin() + 4), (std::vector<uint8_t>{0x80, 0x25, 0x01, 0x00}));
    // The third table has 12 entries: 9600 first and 1 at entry 11 (bytes 22-23).
    const std::vector<uint8_t>& table2 = device.dataWrites[device.dataWrites.size() - 3];
    EXPECT_EQ(table2[0] | (table2[1] << 8), 9600);
    EXPECT_EQ(table2[22] | (table2[23] << 8), 1);
    EXPECT_EQ(device.writesTo(0x03), std::vector<uint8_t>{1});
}

TEST_F(ScanProgrammingTest, StartEngineWaitsForTheCounter) {
    // The carriage model's read hook is kept, so reads of other registers, such as the home bit in
    // 0x46, still go through it.
    auto model = device.onRegisterRead;
    for (unsigned zeroOnRead : {10u, 11u}) {
        SCOPED_TRACE(zeroOnRead);
        device.clearLog();
        clock.slept = 0;
        auto reads = std::make_shared<unsigned>(0);
        device.onRegisterRead = [=](uint8_t reg, unsigned n) -> std::optional<uint8_t> {
            // Register 0x4C reads nonzero until the given read, then zero.
            if (reg == 0x4C) return ++*reads >= zeroOnRead ? 0 : 1;
            return model(reg, n);
        };
        const StatusCode s = StartEngine(engine);
        if (zeroOnRead == 10) {
            EXPECT_EQ(s, 0);
            // The counter first reads zero on the tenth read, after nine 50 ms waits, 450 ms in
            // all. Only then is the start command written and 0x11 bit 4 set.
            EXPECT_EQ(clock.slept, 9u * 50);
            EXPECT_EQ(device.writesTo(0x03), std::vector<uint8_t>{1});
            EXPECT_EQ(engine.device.RegisterShadow[0x11] & 0x10, 0x10);
        } else {
            // When zero would come only on the eleventh read, StartEngine gives up without writing
            // the start command.
            EXPECT_EQ(s, status::StartCounterWaitFailed);
            EXPECT_TRUE(device.writesTo(0x03).empty());
        }
    }
}

TEST_F(ScanProgrammingTest, StartCommandFailureDisarms) {
    // When the start write fails, 0x11 bit 4 is cleared again and bit 1 of 0x80 is set.
    device.failRegisterWrites(0x03);
    EXPECT_EQ(StartEngine(engine), status::StartCommandFailed);
    EXPECT_EQ(engine.device.RegisterShadow[0x11] & 0x10, 0);
    EXPECT_EQ(last(0x80) & 0x02, 0x02u);
}

struct FailureCase {
    uint32_t reg;
    StatusCode expected;
};

TEST_F(ScanProgrammingTest, FailedWriteNamesItsStep) {
    // Failing one register of a multi-byte group, such as 0x08, 0xA2, 0x62, 0x1E, 0x68 or 0x45,
    // yields the status named for the group's first register.
    const FailureCase cases[] = {
        {0x01, status::MemoryLayoutFailed},
        {0xB0, status::RegB0Failed},
        {0x08, status::WindowRegistersFailed},
        {0xA2, status::RegA0Failed},
        {0x64, status::Reg64Failed},
        {0x62, status::Reg61Failed},
        {0x5B, status::ExposureRegistersFailed},
        {0x5E, status::Reg5EFailed},
        {0x60, status::Reg60BitsFailed},
        {0x81, status::Reg81Failed},
        {0x84, status::Reg83Failed},
        {0x10, status::Reg10Bit4Failed},
        {0x11, status::Reg11Bit7Failed},
        {0x13, status::Reg13Failed},
        {0x20, status::Reg20Failed},
        {0x1E, status::Reg1DFailed},
        {0x68, status::Reg66Failed},
        {0x17, status::Reg17Failed},
        {0x45, status::Reg43Failed},
        {0x18, status::Reg18Failed},
        {0x30, status::Ok},  // profile writes are not reported
    };
    const ChannelExposure exposure;
    ScanSetup setup;
    setup.xDpi = setup.yDpi = 600;
    setup.width = 8000;
    setup.lines = 2;
    setup.exposure = &exposure;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reg);
        // Each case gets its own device and engine, so a failure injected for one register does
        // not carry into the next case.
        ScriptedDevice failing;
        ScannerEngine failingEngine;
        ASSERT_TRUE(failingEngine.device.openDevice("scripted", failing.transport()));
        failing.failRegisterWrites(c.reg);
        EXPECT_EQ(ProgramScan(failingEngine, setup, ScanKind::Normal), c.expected);
        // A failed profile write returns Ok, yet the later write to 0x18 never happens.
        if (c.reg == 0x30) {
            EXPECT_TRUE(failing.writesTo(0x18).empty());
        }
    }
}

}  // namespace
}  // namespace zrt::test
