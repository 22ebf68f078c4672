/*
 * Exercises the frame-finding steps one at a time, on inputs small enough to trace by hand: a
 * per-row profile, lists of divider runs, FilmPosition lists filled with AppendFrame, and previews
 * built by the generator. The steps run in the order the expectations follow. Divider runs are
 * found in a profile, and frames are cut between runs within length bounds. The frames are sorted
 * by top, and gaps are filled or a single frame is estimated from the area height. The polarity of
 * each area is then decided, and the positive and negative lists are merged by mode.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framefinder/frames.h"
#include "preview_generator.h"

namespace {

using fftest::Preview;
using fftest::Rgb;
using namespace zrt::ff;

// A header with no pixels: 10 pixels wide, 48 bits, with a 60-byte stride (10 × 6). It is for
// steps that read only the image geometry.
TIFF ImageOfHeight(int32_t height) { return TIFF{0, 10, height, 0, 0, 48, 0, 60}; }

// Every row holds `rest` except the listed rows; a row listed twice keeps its last value.
std::vector<uint16_t> Profile(int32_t height, std::initializer_list<std::pair<int, uint16_t>> rows, uint16_t rest) {
    std::vector<uint16_t> p(static_cast<std::size_t>(height), rest);
    for (auto [row, v] : rows) p[static_cast<std::size_t>(row)] = v;
    return p;
}

TEST(DividerRuns, ReferenceLevelSkipsIsolatedPeaks) {
    // Three isolated peaks above a divider level of 1000: r = s[3] = 1000,
    // level = 500; the peaks count as dividers.
    TIFF image = ImageOfHeight(60);
    // Rows 10..49 are searched. The rows above and below the area appear as the bounding runs (0,
    // 10) and (50, 59).
    FrameRect area{0, 10, 10, 50};
    auto profile = Profile(60, {{20, 4000}, {21, 3000}, {22, 2000}, {30, 1000}, {31, 1000}}, 100);
    DividerRuns runs = FindDividerRuns(image, profile, area, 0.5, 0.9);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], std::make_pair(0, 10));
    EXPECT_EQ(runs[1], std::make_pair(20, 23));
    EXPECT_EQ(runs[2], std::make_pair(30, 32));
    EXPECT_EQ(runs[3], std::make_pair(50, 59));
    // A divider whose peak stays below Th2 of the reference is no divider.
    runs = FindDividerRuns(image, profile, area, 0.5, 4.5);
    EXPECT_EQ(runs.size(), 2u);
}

TEST(DividerRuns, SingleRowsAndRunsOpenAtTheEnd) {
    TIFF image = ImageOfHeight(60);
    FrameRect area{0, 10, 10, 50};
    auto profile = Profile(60, {{20, 1000}, {30, 1000}, {31, 1000}, {48, 1000}, {49, 1000}}, 100);
    DividerRuns runs = FindDividerRuns(image, profile, area, 0.5, 0.5);
    ASSERT_EQ(runs.size(), 4u);  // row 20 alone is too short
    EXPECT_EQ(runs[1], std::make_pair(30, 32));
    EXPECT_EQ(runs[2], std::make_pair(48, 49));  // still open at row 48: added as is
    // An area beginning on a divider opens a run at its top.
    profile = Profile(60, {{10, 1000}, {11, 1000}, {12, 1000}}, 100);
    runs = FindDividerRuns(image, profile, area, 0.5, 0.5);
    ASSERT_EQ(runs.size(), 3u);
    // Run ends are exclusive: rows 10, 11 and 12 give (10, 13).
    EXPECT_EQ(runs[1], std::make_pair(10, 13));
    // An area with no rows has only the two bounding runs.
    runs = FindDividerRuns(image, profile, {0, 30, 10, 30}, 0.5, 0.5);
    EXPECT_EQ(runs.size(), 2u);
}

// Row 6 mixes 40000 (columns 0..4) with 20000. The positive profile takes the density of the
// brighter level and the negative profile the darker raw level, so a row counts as a divider only
// if all of it is dense or all of it is clear.
TEST(DividerProfile, HighOnDividersForBothPolarities) {
    Preview p(20, 10, {40000, 40000, 40000});
    p.fill({0, 4, 19, 4}, {1000, 1000, 1000});     // black row: positive divider
    p.fill({5, 6, 19, 6}, {20000, 20000, 20000});  // partly dense row
    auto pos = BuildDividerProfile(p.tiff(), p.data(), {0, 2, 20, 8}, kPositive);
    auto neg = BuildDividerProfile(p.tiff(), p.data(), {0, 2, 20, 8}, kNegative);
    EXPECT_EQ(pos[0], 0);  // outside the area
    EXPECT_EQ(pos[4], Density(1000));
    EXPECT_EQ(pos[6], Density(40000));
    EXPECT_EQ(neg[3], 40000);
    EXPECT_EQ(neg[6], 20000);
}

// A frame spans from the end of one run to the start of the next. Its length must lie strictly
// between the first two size fields, 30 and 40: 37 and 31 pass, 30 and 40 do not.
TEST(FramesFromRuns, LengthBoundsAreExclusive) {
    FrameRect area{5, 0, 95, 400};
    FrameSize size{30, 40, 35, 0};
    struct {
        int32_t next, frames;
    } cases[] = {{137, 1}, {130, 0}, {140, 0}, {131, 1}};
    for (auto c : cases) {
        // The spans 0..90 and from next + 5 to 400 are far longer than 40, so only the span from
        // 100 to next can become a frame.
        DividerRuns runs{{0, 0}, {90, 100}, {c.next, c.next + 5}, {400, 499}};
        FilmPosition list{};
        FramesFromRuns(runs, area, size, list);
        ASSERT_EQ(list.count, c.frames) << c.next;
        if (c.frames) {
            EXPECT_EQ(list.rect[0].top, 100);
            EXPECT_EQ(list.rect[0].bottom, c.next);
            EXPECT_EQ(list.rect[0].left, 5);
        }
    }
}

// The two frames with top 50 keep their insertion order (kinds 1 then 3). The area and base
// entries stay in slot 0 rather than moving with the frame that was there.
TEST(SortFramesByTop, StableAndSlotsKeepAreaAndBase) {
    FilmPosition list{};
    AppendFrame(list, {0, 50, 1, 60}, 1);
    AppendFrame(list, {0, 10, 1, 20}, 2);
    AppendFrame(list, {0, 50, 1, 70}, 3);
    list.area[0] = 7;
    list.base[0][0] = 99;
    SortFramesByTop(list);
    EXPECT_EQ(list.kind[0], 2);
    EXPECT_EQ(list.kind[1], 1);
    EXPECT_EQ(list.kind[2], 3);
    EXPECT_EQ(list.area[0], 7);
    EXPECT_EQ(list.base[0][0], 99);
}

TEST(FillMissingFrames, GapsAboveBetweenAndBelow) {
    FrameRect area{0, 0, 50, 1000};
    FrameSize size{0, 0, 100, 4};
    FilmPosition list{};
    AppendFrame(list, {0, 300, 50, 400}, 0);
    AppendFrame(list, {0, 650, 50, 750}, 0);
    list.base[0][1] = 1234;
    ASSERT_TRUE(FillMissingFrames(list, area, size));
    // Above: 300 rows, three frames with no margin. Between: 250 rows, two
    // with 16-row margins. Below: 250 rows, two with 25-row margins.
    const int32_t tops[] = {0, 100, 200, 300, 416, 532, 650, 775, 900};
    ASSERT_EQ(list.count, 9);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(list.rect[k].top, tops[k]) << k;
    EXPECT_EQ(list.rect[4].bottom, 516);
    EXPECT_EQ(list.kind[4], 4);
    EXPECT_EQ(list.base[8][1], 1234);

    FilmPosition exact{};
    AppendFrame(exact, {0, 100, 50, 200}, 0);
    AppendFrame(exact, {0, 300, 50, 400}, 0);
    ASSERT_TRUE(FillMissingFrames(exact, {0, 100, 50, 400}, size));
    EXPECT_EQ(exact.count, 2);  // a gap of exactly the length inserts none

    FilmPosition full{};
    AppendFrame(full, {0, 0, 50, 1}, 0);
    // A 1-row length over 100000 rows stops at the list's capacity and still reports success.
    ASSERT_TRUE(FillMissingFrames(full, {0, 0, 50, 100000}, {0, 0, 1, 0}));
    EXPECT_EQ(full.count, ZRTS_MAX_FRAMES);
    // A zero length is refused, and the list is left as it was.
    EXPECT_FALSE(FillMissingFrames(exact, area, {0, 0, 0, 0}));
    EXPECT_EQ(exact.count, 2);
}

TEST(EstimateFrames, SingleFramesFromTheAreaHeight) {
    auto s = std::make_unique<FrameSettings>();
    s->estimate135_length = 100;
    FilmPosition list{};
    ASSERT_TRUE(EstimateFrame135(list, {0, 40, 9, 190}, *s));
    ASSERT_EQ(list.count, 1);
    // 150 rows minus the 100-row frame leaves 50, half of which goes above: 40 + 25.
    EXPECT_EQ(list.rect[0].top, 65);  // centred: 25 rows below the area top
    EXPECT_EQ(list.rect[0].bottom, 165);
    list.count = 0;
    ASSERT_TRUE(EstimateFrame135(list, {0, 40, 9, 290}, *s));
    // With 250 rows, the frame starts at the area top instead of being centred.
    EXPECT_EQ(list.rect[0].top, 40);
    list.count = 0;
    // At 99 rows the frame cannot fit: nothing is added, yet the call succeeds.
    ASSERT_TRUE(EstimateFrame135(list, {0, 40, 9, 139}, *s));
    EXPECT_EQ(list.count, 0);
    s->estimate135_length = 0;
    EXPECT_FALSE(EstimateFrame135(list, {0, 40, 9, 290}, *s));

    const int32_t bounds[] = {100, 200, 300, 400, 500, 600, 700, 0};
    const int32_t lengths[] = {11, 12, 13, 14, 15, 16};
    std::copy(std::begin(bounds), std::end(bounds), s->estimate120_bound);
    std::copy(std::begin(lengths), std::end(lengths), s->estimate120_length);
    struct {
        int32_t height, length;
    } cases[] = {{99, 0}, {100, 11}, {199, 11}, {200, 12}, {650, 16}, {700, 0}};
    for (auto c : cases) {
        FilmPosition l{};
        EstimateFrame120(l, {0, 10, 9, 10 + c.height}, *s);
        ASSERT_EQ(l.count, c.length ? 1 : 0) << c.height;
        if (c.length) {
            EXPECT_EQ(l.rect[0].bottom - l.rect[0].top, c.length);
        }
    }
}

class Polarities : public ::testing::Test {
protected:
    // Frames are 50 rows tall and 60 apart (tops 10, 70, 130), leaving 10-row gaps of film base
    // between them.
    FilmPosition frames(int n) {
        FilmPosition l{};
        for (int k = 0; k < n; ++k) AppendFrame(l, {5, 10 + 60 * k, 55, 60 + 60 * k}, 0);
        return l;
    }
    Preview p_{60, 400, {30000, 30000, 30000}};
};

TEST_F(Polarities, CountsDecideBeforeAnyMeasurement) {
    FrameRect area{5, 0, 55, 400};
    struct {
        int pos, neg;
        Polarity expected;
    } cases[] = {{0, 3, kNegative}, {3, 0, kPositive}, {4, 3, kPositive}, {2, 4, kNegative}};
    for (auto c : cases) {
        FilmPosition pos = frames(c.pos), neg = frames(c.neg);
        EXPECT_EQ(DecidePolarity(p_.tiff(), p_.data(), pos, neg, area), c.expected);
        if (c.pos) {
            // On the flat 30000 preview, the positive list's first base red is measured as 30000.
            EXPECT_EQ(pos.base[0][0], 30000);
        }
    }
}

TEST_F(Polarities, MeasuredFilmBaseDecides) {
    // Bright film base between dense frames: negative film.
    Preview neg(60, 400, {50000, 40000, 30000});
    for (int k = 0; k < 3; ++k) neg.texture({5, 10 + 60 * k, 55, 60 + 60 * k}, {15000, 12000, 9000}, 2000, k + 1);
    FilmPosition p = frames(2), n = frames(2);
    EXPECT_EQ(DecidePolarity(neg.tiff(), neg.data(), p, n, {5, 0, 55, 400}), kNegative);
    // The base measured for the negative list is the red of the backlit film between the frames.
    EXPECT_EQ(n.base[0][0], 50000);
    // Black film base between bright frames: positive film.
    Preview pos(60, 400, {1000, 1000, 1000});
    for (int k = 0; k < 3; ++k) pos.texture({5, 10 + 60 * k, 55, 60 + 60 * k}, {40000, 40000, 40000}, 2000, k + 1);
    p = frames(2);
    n = frames(2);
    EXPECT_EQ(DecidePolarity(pos.tiff(), pos.data(), p, n, {5, 0, 55, 400}), kPositive);
}

TEST_F(Polarities, PlausibleFrames) {
    Preview p(40, 40, {1000, 1000, 1000});
    FrameRect f{0, 0, 39, 39};
    EXPECT_FALSE(IsPlausibleFrame(p.tiff(), p.data(), f, {0, 0, 0}, kPositive));  // black
    p.fill({15, 15, 20, 20}, {1000, 1024, 1000});
    EXPECT_TRUE(IsPlausibleFrame(p.tiff(), p.data(), f, {0, 0, 0}, kPositive));

    Preview n(40, 40, {9000, 18000, 27000});
    Colour base{10000, 20000, 30000};
    EXPECT_TRUE(IsPlausibleFrame(n.tiff(), n.data(), f, base, kNegative));  // mean exactly 0.9 base
    // The rule checked here: every channel of a negative frame must stay at or below 0.9 of the
    // base. 0.9 × 10000 = 9000 passes, but 0.9 × 9999 = 8999.1 is below the frame's 9000.
    EXPECT_FALSE(IsPlausibleFrame(n.tiff(), n.data(), f, {9999, 20000, 30000}, kNegative));
    Preview black(40, 40, {400, 900, 1400});
    EXPECT_FALSE(IsPlausibleFrame(black.tiff(), black.data(), f, base, kNegative));
}

TEST_F(Polarities, MergeTakesTheListTheModeNames) {
    Preview p(60, 400, {30000, 30000, 30000});
    std::vector<FilmPosition> pos(2), neg(2);
    for (int a = 0; a < 2; ++a) {
        pos[a] = frames(1 + a);
        neg[a] = frames(3);
        for (int k = 0; k < 3; ++k) {
            neg[a].polarity[k] = 256;
            std::fill(neg[a].base[k], neg[a].base[k] + 3, uint16_t{60000});
        }
    }
    std::vector<Polarity> decisions{kNegative, kPositive};
    struct {
        int32_t mode, count;
    } cases[] = {{1, 3}, {2, 6}, {3, 5}, {0, 3}, {7, 3}};
    for (auto c : cases) {
        // The positive lists hold 1 + 2 frames and the negative lists 3 + 3. Mode 1 gives 3, mode
        // 2 gives 6, and mode 3 follows the decisions (negative 3 for area 0, positive 2 for area
        // 1) for 5. Modes 0 and 7 also give 3.
        auto merged = MergeFrameLists(p.tiff(), p.data(), pos, neg, 2, c.mode, decisions);
        ASSERT_EQ(merged->count, c.count) << c.mode;
    }
    auto merged = MergeFrameLists(p.tiff(), p.data(), pos, neg, 2, 3, decisions);
    EXPECT_EQ(merged->area[2], 0);
    EXPECT_EQ(merged->area[3], 1);
    // Merged frames keep the polarity of the list they came from: 256 from the negative list, 0
    // from the positive one.
    EXPECT_EQ(merged->polarity[0], 256);
    EXPECT_EQ(merged->polarity[3], 0);
}

}  // namespace
