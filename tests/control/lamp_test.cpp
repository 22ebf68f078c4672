/*
 * Tests lamp selection, both through the engine-level SetLamp and through the ::SetLamp export,
 * along with the film-guide pattern count and the GetTPUMode export. The fixture attaches a
 * ScriptedCarriage to the scripted device. The carriage fields filmAdapter and busyBits then
 * decide what the device reports. Reads of register 0x90 mark the moments the code looks at the
 * adapter line. Each case clears the device log first, so those reads are counted for one call
 * only.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/control/film_guide.h"
#include "tests/control/control_fixture.h"
#include "zrtl5617.h"

namespace zrt::test {
namespace {

class LampTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        carriage.attach(device);
    }

    // Counts reads of register 0x90 since the last clearLog. A nonzero count means the call
    // checked the adapter line.
    size_t adapterReads() const {
        size_t n = 0;
        for (uint8_t reg : device.registerReads) n += reg == 0x90;
        return n;
    }

    ScriptedCarriage carriage;
    // SetLamp writes the new selection here. Because of that, the tests can check what was
    // recorded even when the call fails.
    LightSource selection = LightSource::None;
};

TEST_F(LampTest, RecordsTheSelectionAndChecksTheAdapterOnlyForFilm) {
    struct Case {
        uint8_t lamp;
        bool adapter;
        uint8_t recorded;
        StatusCode expected;
        bool looksAtAdapter;
    };
    // Traced from the table, lamp 4 is recorded as 12 whether or not the adapter is present, while
    // 8 and 12 are kept as given. Lamps 0, 1 and 0x11 succeed without any read of the adapter
    // line. Lamp 255, the guide check, needs the adapter and fails with its own status. Failed
    // cases still record their selection.
    const Case cases[] = {
        {1, false, 1, status::Ok, false},
        {0, false, 0, status::Ok, false},
        {0x11, false, 0x11, status::Ok, false},
        {4, false, 12, status::NoFilmAdapterForFilmSource, true},
        {8, false, 8, status::NoFilmAdapterForFilmSource, true},
        {12, true, 12, status::Ok, true},
        {4, true, 12, status::Ok, true},
        {255, false, 255, status::NoFilmAdapterForGuideCheck, true},
    };
    // The device is opened once and the cases run in order on the same selection, so each case
    // overwrites the value the previous one recorded.
    open();
    for (const Case& c : cases) {
        carriage.filmAdapter = c.adapter;
        device.clearLog();
        EXPECT_EQ(SetLamp(engine, selection, c.lamp), c.expected) << int(c.lamp);
        EXPECT_EQ(ToByte(selection), c.recorded) << int(c.lamp);
        EXPECT_EQ(adapterReads() > 0, c.looksAtAdapter) << int(c.lamp);
    }
}

// With busyBits 0x02 the call fails as DeviceActive, yet 4 is still recorded as 12 and the adapter
// is never read. So the selection is stored before the busy check, and the busy check comes before
// the adapter check.
TEST_F(LampTest, AMovingCarriageFailsButTheSelectionStands) {
    open();
    carriage.busyBits = 0x02;
    EXPECT_EQ(SetLamp(engine, selection, 4), status::DeviceActive);
    EXPECT_EQ(ToByte(selection), 12);
    EXPECT_EQ(adapterReads(), 0u);

    // A failing read of register 0x46 gives StatusRegisterReadFailed, and the new selection of 1
    // is still kept.
    device.failRegisterReads(0x46);
    EXPECT_EQ(SetLamp(engine, selection, 1), status::StatusRegisterReadFailed);
    EXPECT_EQ(ToByte(selection), 1);
}

TEST_F(LampTest, AnUnstableAdapterLineIsReported) {
    open();
    // Reads of 0x90 alternate between 0x08 on odd counts and 0x00 on even counts, so no two reads
    // in a row agree. Every other register falls back to the device's normal answer.
    device.onRegisterRead = [](uint8_t reg, unsigned count) -> std::optional<uint8_t> {
        if (reg == 0x90) return count % 2 ? 0x08 : 0x00;
        return std::nullopt;
    };
    EXPECT_EQ(SetLamp(engine, selection, 8), status::FilmAdapterUnstable);
}

// The strip of the film guide: 180 lines of three 220-byte planes. The
// upper band (kept lines 5-39) has its right patches `upper` brighter than
// the left, the lower band (50-84) its left patches `lower` brighter.
uint8_t GuidePixel(size_t line, size_t offset, int upper, int lower) {
    const int base = 40;
    if (line < 90) return 0;
    const size_t kept = line - 90;
    const size_t column = offset % 110;
    const bool left = column >= 5 && column < 50;
    const bool right = column >= 60 && column < 105;
    if (kept >= 5 && kept < 40 && right) return static_cast<uint8_t>(base + upper);
    if (kept >= 50 && kept < 85 && left) return static_cast<uint8_t>(base + lower);
    return base;
}

std::vector<uint8_t> GuideStrip(int upper, int lower) {
    // The strip is 180 lines of 660 bytes, with all three planes given the same pattern.
    std::vector<uint8_t> strip(180 * 660);
    for (size_t line = 0; line < 180; ++line)
        for (size_t plane = 0; plane < 3; ++plane)
            for (size_t i = 0; i < 220; ++i) strip[line * 660 + plane * 220 + i] = GuidePixel(line, i, upper, lower);
    return strip;
}

// Traced from the calls below, a contrast of 151 counts but 150 does not. When only one band
// reaches the threshold, the count drops from 4 to 2.
TEST(FilmGuidePattern, CountsComparisonsThatExceedTheContrastStrictly) {
    EXPECT_EQ(CountFilmGuideComparisons(GuideStrip(200, 200)), 4u);
    EXPECT_EQ(CountFilmGuideComparisons(GuideStrip(151, 151)), 4u);
    EXPECT_EQ(CountFilmGuideComparisons(GuideStrip(150, 200)), 2u);
    EXPECT_EQ(CountFilmGuideComparisons(GuideStrip(200, 150)), 2u);
    EXPECT_EQ(CountFilmGuideComparisons(GuideStrip(0, 0)), 0u);
    // Only the kept half counts: the pattern in lines 0-89 is not seen.
    std::vector<uint8_t> early(180 * 660, 40);
    for (size_t line = 0; line < 90; ++line)
        for (size_t i = 0; i < 660; ++i) early[line * 660 + i] = GuidePixel(line + 90, i % 220, 200, 200);
    EXPECT_EQ(CountFilmGuideComparisons(early), 0u);
    // A buffer shorter than a full strip gives 0.
    EXPECT_EQ(CountFilmGuideComparisons(std::vector<uint8_t>(100)), 0u);
}

TEST_F(LampTest, GuideCheckThroughTheExportReportsOnlyByStatus) {
    openProcessEngine();
    carriage.filmAdapter = true;
    ScriptedCarriage::feedImage(device, Engine(),
                                [](size_t line, size_t, size_t offset) { return GuidePixel(line, offset, 200, 200); });
    // The export returns 0 even when the pattern is found, and the result shows only in the
    // status.
    EXPECT_EQ(::SetLamp(0, 0x1FF), 0);  // only the low byte counts
    uint16_t code = 0;
    ::GetScannerStatus(0, &code);
    EXPECT_EQ(code, status::FilmGuideFound);
    EXPECT_EQ(ToByte(Engine().process.LampSelection), 255);
    // The check ends with the operation lines lowered.
    EXPECT_EQ(device.registers[0x90] & 0x40, 0);
    EXPECT_EQ(device.registers[0x9B] & 0x04, 0);
    EXPECT_EQ(device.registers[0x60] & 0x01, 0);
    // The guide check writes nothing to register 0xC0.
    EXPECT_EQ(device.writesTo(0xC0).size(), 0u);

    // A uniform level of 90 has no contrast anywhere, so the guide is not found.
    ScriptedCarriage::feedImage(device, Engine(), [](size_t, size_t, size_t) { return uint8_t{90}; });
    EXPECT_EQ(::SetLamp(0, 255), 0);
    ::GetScannerStatus(0, &code);
    EXPECT_EQ(code, status::FilmGuideNotFound);
}

TEST_F(LampTest, TpuModeFollowsTheAdapterLine) {
    openProcessEngine();
    // The 7 shows whether the export wrote the mode at all.
    uint8_t mode = 7;
    carriage.filmAdapter = true;
    EXPECT_EQ(::GetTPUMode(0, &mode), 1);
    EXPECT_EQ(mode, 1);
    carriage.filmAdapter = false;
    EXPECT_EQ(::GetTPUMode(0, &mode), 1);
    EXPECT_EQ(mode, 0);

    mode = 7;
    // When the read of 0x90 fails, the export returns 0, leaves mode at 7 and sets
    // FilmAdapterFirstReadFailed.
    device.failRegisterReads(0x90);
    EXPECT_EQ(::GetTPUMode(0, &mode), 0);
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(LastStatus(), status::FilmAdapterFirstReadFailed);
}

}  // namespace
}  // namespace zrt::test
