/*
 * Checks the grey-to-bilevel step. The automatic threshold must fall between two noisy peaks,
 * whatever their sizes and spacing. A page of a single level must pack wholly to its side of
 * mid-grey. A packed row keeps one bit per pixel, first pixel in the top bit, 0 for black.
 */
#include "imageio/bilevel.h"

#include <gtest/gtest.h>

namespace zrt::imageio {
namespace {

TEST(AutomaticThreshold, FallsBetweenInkAndPaperWhateverTheirShare) {
    const struct {
        int ink, paper;
        uint64_t inkCount, paperCount;
    } cases[] = {{20, 230, 1000, 1000}, {60, 200, 50, 100000}, {110, 140, 5000, 5000}};
    for (const auto& c : cases) {
        GreyHistogram h{};
        // Each level spread a little, as a scan's noise spreads it.
        for (int d = -3; d <= 3; ++d) {
            h[c.ink + d] += c.inkCount;
            h[c.paper + d] += c.paperCount;
        }
        const int t = AutomaticThreshold(h);
        // Each peak spans its level ±3, so the threshold must clear the ink's spread and may sit
        // on the bottom of the paper's: for 110/140, anything from 114 to 137.
        EXPECT_GT(t, c.ink + 3) << c.ink << "/" << c.paper;
        EXPECT_LE(t, c.paper - 3) << c.ink << "/" << c.paper;
    }
}

TEST(AutomaticThreshold, APageOfOneLevelKeepsItsSide) {
    for (int level : {0, 40, 200, 255}) {
        GreyHistogram h{};
        h[level] = 5000;
        std::vector<uint8_t> grey(16, static_cast<uint8_t>(level)), packed;
        ThresholdPage(grey, 16, 1, -1, packed);
        EXPECT_EQ(packed[0], level >= 128 ? 0xFF : 0x00) << level;
    }
}

TEST(PackBilevelRow, BlackBelowTheThresholdAndTheRowsEndPaddedWhite) {
    const uint8_t grey[10] = {0, 255, 99, 100, 101, 0, 0, 0, 0, 255};
    uint8_t packed[2] = {};
    PackBilevelRow(grey, 10, 100, packed);
    // Pixels 0, 255, 99, 100, 101, 0, 0, 0 give 0 1 0 1 1 0 0 0, so a level equal to the threshold
    // counts as white. The second byte holds 0 and 255, then six white padding bits.
    EXPECT_EQ(packed[0], 0b01011000);
    EXPECT_EQ(packed[1], 0b01111111);
}

}  // namespace
}  // namespace zrt::imageio
