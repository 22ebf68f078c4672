/*
 * Table-driven checks of the scan-start arithmetic: line counts and film segment splits, the
 * carriage start distance, the filter choice, and the film positioning target with its step
 * compensation and segment correction. Each test builds a ScanConfig or a raw origin, calls one
 * function and compares every returned field with hand-worked values. A change to any of these
 * formulas therefore shows up as a mismatched case.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/film_positioning.h"
#include "engine/pipeline/reader_thread.h"
#include "engine/pipeline/scan_start.h"

namespace zrt {
namespace {

// Sets only the light source, height and Y resolution; every other field keeps its ScanConfig
// default, so the cases below rely on those defaults too.
ScanConfig Config(uint8_t source, uint32_t heightUnits, uint16_t yRes) {
    ScanConfig c;
    c.Source = LightSourceFromByte(source);
    c.HeightUnits = heightUnits;
    c.YRes = yRes;
    return c;
}

// Without a split, lines is HeightUnits × YRes / 4800, e.g. 2400 × 300 / 4800 = 150. For source
// 12, 7377 units give 3688.5, cut to 3688, and set split with 10 extra raw lines for one boundary.
// At 14752 units lines stays at one segment's 3688, while rawLinesLeft is 2 × 3688 + 2 × 10 =
// 7396.
TEST(ScanStart, LineCountsAndSegments) {
    struct Case {
        ScanConfig config;
        uint32_t lines, rawLinesLeft, split;
    } cases[] = {
        {Config(1, 2400, 300), 150, 150, 0},        // half an inch of document
        {Config(1, 20000, 2400), 10000, 10000, 0},  // documents are never split
        {Config(12, 7376, 2400), 3688, 3688, 0},
        {Config(12, 7377, 2400), 3688, 3688 + 10, 1},
        // Two boundaries are counted although the second segment ends
        // exactly at the end of the scan.
        {Config(12, 14752, 2400), 3688, 7396, 1},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's height, so the failing row can be told apart.
        SCOPED_TRACE(c.config.HeightUnits);
        ScanLineCounts counts = ComputeLineCounts(c.config);
        EXPECT_EQ(counts.lines, c.lines);
        EXPECT_EQ(counts.rawLinesLeft, c.rawLinesLeft);
        EXPECT_EQ(counts.split, c.split);
    }
}

TEST(ScanStart, StartDistanceByResolution) {
    ScanConfig c;
    c.OriginY = 4800;  // 1200 steps
    c.YRes = 600;
    // At 600 dpi the second argument (100) is subtracted whole, and the third (50) is added in
    // every case.
    EXPECT_EQ(StartDistance(c, 100, 50), 1200u + 50 - 100);
    c.YRes = 1200;
    // At 1200 dpi only a quarter of the 100 is subtracted.
    EXPECT_EQ(StartDistance(c, 100, 50), 1200u - 25 + 50);
    c.YRes = 9600;
    // At 9600 dpi 12 is subtracted, an eighth of 100 with the half dropped.
    EXPECT_EQ(StartDistance(c, 100, 50), 1200u - 12 + 50);
}

// Documents at 8 and 24 bits get strength 0x14, or 0x01 at 4800 dpi. A 48-bit document gets none.
// Film at 48 bits with UseAG and no FilmOption becomes kind 64 with strength 0x16. FilmOption set,
// UseAG clear or 24 bits leaves film at its depth with strength 0.
TEST(ScanStart, FilterChoice) {
    struct Case {
        uint8_t source, depth, filmOption, useAG;
        uint16_t xRes;
        uint8_t kind, strength;
    } cases[] = {
        {1, 24, 0, 0, 600, 24, 0x14}, {1, 8, 0, 0, 300, 8, 0x14},     {1, 24, 0, 0, 4800, 24, 0x01},
        {1, 48, 0, 0, 600, 48, 0},    {12, 48, 0, 1, 2400, 64, 0x16}, {12, 48, 1, 1, 2400, 48, 0},
        {12, 48, 0, 0, 2400, 48, 0},  {12, 24, 0, 1, 2400, 24, 0},
    };
    for (const auto& c : cases) {
        ScanConfig config;
        config.Source = LightSourceFromByte(c.source);
        config.Depth = c.depth;
        config.FilmOption = c.filmOption;
        config.UseAG = c.useAG;
        config.XRes = c.xRes;
        // Only source, depth, FilmOption, UseAG and XRes vary; every other input is a default
        // ScanConfig field.
        FilterChoice f = ChooseFilter(config);
        EXPECT_EQ(f.kind, c.kind) << int(c.source) << "/" << int(c.depth);
        EXPECT_EQ(f.strength, c.strength) << int(c.source) << "/" << int(c.depth);
    }
}

// k grows about one per 60.5 units above 9222 (7680 → 126, 43778 → 723). Forward first moves are
// the target less StepCompensation (117 − 5 = 112, 596 − 5 = 591). Backward ones equal
// SegmentCorrection of the target read as 16-bit two's complement: −6 → 65532 = −4, −3 → 65534 =
// −2, −1 → 65535 = −1.
TEST(FilmPositioning, TargetAndFirstMove) {
    struct Case {
        uint32_t originY;
        int32_t k, target, firstMove;
        bool forward, homeOnly;
    } cases[] = {
        {9222, 0, -6, 65532, false, false},
        // 7680 units are 127 steps in exact arithmetic; the constant's
        // rounding makes it 126.
        {9222 + 7680, 126, 117, 112, true, false},
        {9222 + 545, 9, 0, 0, false, true},
        {9222 + 605, 10, 1, 1, true, false},
        {9222 + 545 - 61, 8, -1, 65535, false, false},
        {9222 + 363, 6, -3, 65534, false, false},
        {9222 + 182, 3, -6, 65532, false, false},
        {53000, 723, 596, 591, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.originY);
        // Takes only the Y origin, no ScanConfig.
        FilmTarget f = ComputeFilmTarget(c.originY);
        EXPECT_EQ(f.k, c.k);
        EXPECT_EQ(f.target, c.target);
        EXPECT_EQ(f.homeOnly, c.homeOnly);
        // The home-only case has target 0; its move and direction are left unchecked.
        if (!c.homeOnly) {
            EXPECT_EQ(f.firstMove, c.firstMove);
            EXPECT_EQ(f.forward, c.forward);
        }
    }
}

TEST(FilmPositioning, StepCompensationAndSegmentCorrection) {
    // Each neighbouring pair pins one threshold: the result is 0 at 2, 1 at 3, 2 from 4 to 7, 3
    // from 8 to 12, 4 from 13 to 35, and 5 from 36 up to at least 597.
    const std::pair<int32_t, int32_t> compensation[] = {{2, 0},  {3, 1},  {4, 2},  {7, 2},  {8, 3},
                                                        {12, 3}, {13, 4}, {35, 4}, {36, 5}, {597, 5}};
    for (auto [t, r] : compensation) EXPECT_EQ(StepCompensation(t), r) << t;
    // Distances of 1 and −1 and −2 stay whole, while larger ones shrink: 36 → 31 forward, −11 → −7
    // backward. Neighbours such as −8 and −9 share a result.
    const std::pair<int32_t, int32_t> correction[] = {{1, 1},   {36, 31}, {-1, -1}, {-2, -2}, {-3, -2},  {-4, -3},
                                                      {-5, -4}, {-6, -4}, {-8, -6}, {-9, -6}, {-10, -7}, {-11, -7}};
    for (auto [d, move] : correction) EXPECT_EQ(SegmentCorrection(d), move) << d;
}

}  // namespace
}  // namespace zrt
