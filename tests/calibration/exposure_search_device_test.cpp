// The exposure search and a reference pass against a scripted controller
// whose lamp channels respond linearly to the programmed exposure.
#include <gtest/gtest.h>

#include <algorithm>

#include "calibration/calibration_fixture.h"
#include "engine/calibration/exposure_search.h"
#include "engine/calibration/measure_reference.h"
#include "engine/motion/line_period.h"
#include "support/scripted_device.h"

namespace zrt {
namespace {

// The scripted device answers data reads through deliver. Each lamp channel's 8-bit level is
// linear in the exposure programmed into its register pair, capped at 255, so the search's steps
// show up in the next strip it reads.
class ScriptedLamp : public test::CalibrationTest {
protected:
    void SetUp() override {
        CalibrationTest::SetUp();
        ASSERT_TRUE(engine.device.openDevice("scripted", device.transport()));
        ASSERT_TRUE(engine.shading.allocate());
        ASSERT_TRUE(darkBuffers.allocate());
        ASSERT_TRUE(whiteBuffers.allocate());
        // Channel 1's dark table holds i % 300, so the offsets computed from it can be checked
        // pixel by pixel.
        for (uint32_t i = 0; i < kShadingEntries; ++i) darkBuffers.table[1][i] = static_cast<uint16_t>(i % 300);
        // Plenty of image data always waiting.
        device.registers[0xA5] = 0x01;
        device.registers[0xA6] = 0x00;
        device.registers[0xA7] = 0x00;
        // Samples are regenerated from the current registers on every read, so a new exposure
        // takes effect immediately.
        device.onDataRead = [this](size_t n) { return deliver(n); };
        device.clearLog();
    }

    uint16_t programmedExposure(unsigned ch) const {
        // Big-endian register pairs from 0x52: channel 0 uses 0x52/0x53 and channel 1 uses
        // 0x54/0x55.
        return static_cast<uint16_t>(device.registers[0x52 + 2 * ch] << 8 | device.registers[0x53 + 2 * ch]);
    }

    // The 8-bit level channel `ch` shows at the programmed exposure.
    uint8_t levelOf(unsigned ch) const {
        if (fixedLevel[ch] >= 0) return static_cast<uint8_t>(fixedLevel[ch]);
        // For example, exposure 4000 with scale 5000 gives 4000·256/5000 = 204.
        return static_cast<uint8_t>(std::min<uint32_t>(255, uint32_t(programmedExposure(ch)) * 256 / lampScale[ch]));
    }

    // Raw lines of `channels` planes, every sample of a plane at its level.
    std::vector<uint8_t> deliver(size_t n) {
        // The line length comes from the engine's own progress fields, so the planes split where
        // the engine expects them.
        const size_t lineBytes = engine.progress.RawLineBytes + engine.progress.RawLineExtra;
        const size_t planeBytes = lineBytes / channels;
        std::vector<uint8_t> bytes(n);
        for (size_t b = 0; b < n; ++b, ++delivered) {
            // delivered runs on across calls, so a read continues mid-line where the previous one
            // stopped.
            const size_t plane = (delivered % lineBytes) / planeBytes;
            const uint16_t sample = static_cast<uint16_t>(levelOf(static_cast<unsigned>(plane)) << 8 | 0x80);
            // Each sample goes out low byte first: the low byte is 0x80 and the high byte is the
            // level, so level 210 becomes 0x80, 0xD2.
            bytes[b] = (delivered % 2 == 0) ? static_cast<uint8_t>(sample) : static_cast<uint8_t>(sample >> 8);
        }
        return bytes;
    }

    // Each write to register 0x03 is counted as one measured strip.
    size_t strips() const { return device.writesTo(0x03).size(); }

    test::ScriptedDevice device;
    ScannerEngine engine;
    ReferenceBuffers darkBuffers, whiteBuffers;
    ChannelExposure exposure;
    uint8_t channels = 3;
    // Must be reset together with clearLog when a test runs a second search.
    size_t delivered = 0;
    // Exposure giving full scale, per channel; or a fixed level.
    std::array<uint32_t, 4> lampScale{5000, 6000, 4000, 5000};
    // -1 makes the channel follow its exposure; any other value is returned regardless of
    // exposure.
    std::array<int, 4> fixedLevel{-1, -1, -1, -1};
};

TEST_F(ScriptedLamp, DocumentSearchSettlesEveryChannelNearItsTarget) {
    const uint32_t T =
        LinePeriodTableEntry(LightSource::Document, static_cast<uint8_t>(engine.device.BusSpeed), 48, 600);
    ASSERT_EQ(SearchExposure(engine, exposure, 600, LightSource::Document, darkBuffers.set()), status::Ok);
    EXPECT_LE(strips(), 21u);
    for (unsigned ch = 0; ch < 3; ++ch) {
        const uint32_t level = uint32_t(exposure.exposure[ch]) * 256 / lampScale[ch];
        EXPECT_GE(level, 200u) << "channel " << ch;
        EXPECT_LE(level, 220u) << "channel " << ch;
    }
    // Documents do not search the fourth channel; its exposure comes from the line period: 58727
    // when T ≥ 0x10000, otherwise T − 255, so T = 20000 gives 19745.
    EXPECT_EQ(exposure.exposure[3], T >= 0x10000 ? 58727 : T - 255);
    EXPECT_EQ(exposure.level, (std::array<uint8_t, 4>{255, 255, 255, 255}));
    // The search measured dark-corrected: gain 1.0, offset 512 - dark.
    EXPECT_EQ(engine.shading.ShadingEntryCount, 5104u);
    EXPECT_EQ(engine.shading.ShadingGain[1][0], 0x4000);
    EXPECT_EQ(engine.shading.ShadingOffset[1][299], 512 - 299);
    // Pixel 5103 has dark value 5103 % 300 = 3, so its offset is 509.
    EXPECT_EQ(engine.shading.ShadingOffset[1][5103], 512 - 5103 % 300);
}

TEST_F(ScriptedLamp, AChannelAlreadyOnTargetKeepsTheStartExposure) {
    fixedLevel = {210, 205, 215, -1};
    const uint32_t T =
        LinePeriodTableEntry(LightSource::Document, static_cast<uint8_t>(engine.device.BusSpeed), 48, 600);
    ASSERT_EQ(SearchExposure(engine, exposure, 600, LightSource::Document, darkBuffers.set()), status::Ok);
    // With every channel accepted on the first strip, no further strips are read.
    EXPECT_EQ(strips(), 1u);
    // The search starts at T/2, or at 58982 when T ≥ 0x20000; T = 30000 starts at 15000.
    const uint16_t start = T >= 0x20000 ? 58982 : static_cast<uint16_t>(T / 2);
    EXPECT_EQ(exposure.exposure[0], start);
    EXPECT_EQ(exposure.exposure[2], start);
}

TEST_F(ScriptedLamp, ADeadLampFailsAfterTwentyOneStrips) {
    fixedLevel = {-1, -1, 40, -1};  // blue never gets bright
    EXPECT_EQ(SearchExposure(engine, exposure, 600, LightSource::Document, darkBuffers.set()),
              status::LevelThreeChannelsFailed);
    // The search gives up only after its full 21 strips.
    EXPECT_EQ(strips(), 21u);

    // Film: the infrared channel passes above 75 even when not settled.
    device.clearLog();
    // Film lines carry four planes, the fourth being infrared.
    channels = 4;
    delivered = 0;
    fixedLevel = {-1, -1, -1, 80};
    // A settled-or-not infrared level of 80 passes; 70 below fails with LevelFourChannelsFailed.
    EXPECT_EQ(SearchExposure(engine, exposure, 1200, LightSource::FilmInfrared, darkBuffers.set()), status::Ok);
    EXPECT_EQ(strips(), 21u);
    device.clearLog();
    delivered = 0;
    fixedLevel = {-1, -1, -1, 70};
    EXPECT_EQ(SearchExposure(engine, exposure, 1200, LightSource::FilmInfrared, darkBuffers.set()),
              status::LevelFourChannelsFailed);
}

// A 300 dpi dark pass is captured at 600 dpi and lands in sub-block 1.
TEST_F(ScriptedLamp, ADarkPassFillsTheSubBlockOfItsLinePeriod) {
    // Channel c delivers samples ((c+1) << 8) | 0x80; channel 1, for instance, gives 0x0280 = 640.
    fixedLevel = {1, 2, 3, -1};
    ReferenceSet dark = darkBuffers.set();
    // Zeroed tables make any entry the pass did not write read as 0.
    for (auto& t : darkBuffers.table) std::fill(t.begin(), t.end(), 0);
    ASSERT_EQ(MeasureReference(engine, 300, LightSource::Document, 48, exposure, true, ReferenceSet{}, dark),
              status::Ok);
    // After the dark pass every channel's exposure reads 1.
    EXPECT_EQ(exposure.exposure, (std::array<uint16_t, 4>{1, 1, 1, 1}));
    for (unsigned ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(dark.channel[ch][5103], 0) << "sub-block 0 untouched, channel " << ch;
        // Sub-block 1 spans entries 5104 to 10207 of each channel.
        EXPECT_EQ(dark.channel[ch][5104], ((ch + 1) << 8) | 0x80) << "channel " << ch;
        EXPECT_EQ(dark.channel[ch][2 * 5104 - 1], ((ch + 1) << 8) | 0x80) << "channel " << ch;
        EXPECT_EQ(dark.channel[ch][2 * 5104], 0) << "channel " << ch;
    }
    EXPECT_EQ(dark.channel[3][5104], 0);  // documents have three channels
}

}  // namespace
}  // namespace zrt
