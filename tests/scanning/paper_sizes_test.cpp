/*
 * Checks the paper-size table: names match in any letter case, sizes give known pixel counts, and
 * windows give exactly those counts.
 */
#include "scanning/paper_sizes.h"

#include <gtest/gtest.h>

namespace zrt::scanning {
namespace {

TEST(PaperSizes, PixelsAtCommonResolutionsAndWindowsThatGiveExactlyThem) {
    const struct {
        const char* name;
        uint32_t dpi, width, height;
    } cases[] = {
        {"A4", 300, 2480, 3508}, {"a4", 600, 4961, 7016},     {"A5", 300, 1748, 2480},  {"A6", 150, 620, 874},
        {"B5", 300, 2079, 2953}, {"LETTER", 300, 2550, 3300}, {"Legal", 75, 638, 1050},
    };
    // For A4 at 300 dpi, PaperUnits must fall between 56128 and 56143, the only units that floor
    // to 3508 pixels.
    for (const auto& c : cases) {
        const auto size = FindPaperSize(c.name);
        ASSERT_TRUE(size) << c.name;
        EXPECT_EQ(PaperPixels(size->widthMm, c.dpi), c.width) << c.name;
        EXPECT_EQ(PaperPixels(size->heightMm, c.dpi), c.height) << c.name;
        // The engine gives units * dpi / 4800 pixels.
        EXPECT_EQ(PaperUnits(size->heightMm, c.dpi) * c.dpi / 4800, c.height) << c.name;
    }
    // Names outside the table find nothing.
    EXPECT_FALSE(FindPaperSize("A3"));
    EXPECT_FALSE(FindPaperSize(""));
}

}  // namespace
}  // namespace zrt::scanning
