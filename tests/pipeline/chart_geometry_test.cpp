// The built-in chart scanned at 300 dpi after a 600 dpi calibration: a white
// patch comes out flat although the model's sensor pixels differ by up to
// 10 %, and the position grid lands where it lies on the glass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/test_chart.h"
#include "tests/pipeline/sim_scan_fixture.h"

namespace zrt::test {
namespace {

constexpr int kDpi = 300;
constexpr double kPixelUnits = 4800.0 / kDpi;
constexpr uint16_t kChartWidthUnits = 40832;
constexpr uint16_t kHeightUnits = 22800;  // the wedge, patches, lines and four grid rows

struct ChartScan {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    double green(uint32_t x, uint32_t y) const { return rgb[(size_t{y} * width + x) * 3 + 1]; }
};

class ChartGeometry : public SimScanTest {
protected:
    // One scan of the chart shared by the cases: calibrating and scanning
    // the page top is the slow part.
    static void SetUpTestSuite() { scan_ = new ChartScan; }
    static void TearDownTestSuite() {
        delete scan_;
        scan_ = nullptr;
    }

    const ChartScan& chart() {
        if (scan_->rgb.empty()) {
            start("sim:noise=0.5");
            EXPECT_EQ(::DoCalibration(0, 0, 0, 600), 1) << std::hex << status();
            ScanParameters p = window(kDpi, 24, kChartWidthUnits, kHeightUnits);
            p.XOrigin = 0;
            p.YOrigin = 0;
            EXPECT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
            ::DataStatus data{};
            ::GetDataStatus(0, &data);
            scan_->width = data.LineBytes / 3;
            scan_->height = data.LinesLeft;
            scan_->rgb = scanAll(15);  // 1425 lines
        }
        return *scan_;
    }

    static ChartScan* scan_;
};

ChartScan* ChartGeometry::scan_ = nullptr;

// Where the dark lines along a profile are: the darkness-weighted centre of
// each run darker than half-way between paper and line, in pixel units whose
// origin is the first pixel's leading edge.
std::vector<double> DarkLineCentres(const std::vector<double>& profile) {
    const auto [lo, hi] = std::minmax_element(profile.begin(), profile.end());
    const double threshold = (*lo + *hi) / 2;
    std::vector<double> centres;
    for (size_t i = 0; i < profile.size();) {
        if (profile[i] >= threshold) {
            ++i;
            continue;
        }
        // Take in the grey edge pixels on either side of the dark run.
        size_t from = i > 0 ? i - 1 : i;
        while (i < profile.size() && profile[i] < threshold) ++i;
        size_t to = std::min(i + 1, profile.size());
        double sum = 0, weighted = 0;
        for (size_t k = from; k < to; ++k) {
            const double darkness = std::max(0.0, *hi - profile[k]);
            sum += darkness;
            weighted += darkness * (k + 0.5);
        }
        centres.push_back(weighted / sum);
    }
    return centres;
}

TEST_F(ChartGeometry, ScanCoversTheWindow) {
    const ChartScan& c = chart();
    EXPECT_EQ(c.width, uint32_t(kChartWidthUnits / kPixelUnits));
    EXPECT_EQ(c.height, uint32_t(kHeightUnits / kPixelUnits));
    ASSERT_EQ(c.rgb.size(), size_t{c.width} * c.height * 3);
}

TEST_F(ChartGeometry, WhitePatchIsFlatAfterCalibration) {
    const ChartScan& c = chart();
    ASSERT_FALSE(c.rgb.empty());
    // The white patch is the last eighth of the patch band; keep 8 pixels
    // clear of its edges. Averaging down a column leaves the per-pixel
    // gain, which is what the calibration has to remove.
    const uint32_t x0 = uint32_t(sim::kChartWidth * 7 / 8 / kPixelUnits) + 8, x1 = c.width - 8;
    const uint32_t y0 = uint32_t(4800 / kPixelUnits) + 8, y1 = uint32_t(9600 / kPixelUnits) - 8;
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        std::vector<double> columns;
        for (uint32_t x = x0; x < x1; ++x) {
            double sum = 0;
            for (uint32_t y = y0; y < y1; ++y) sum += c.rgb[(size_t{y} * c.width + x) * 3 + channel];
            columns.push_back(sum / (y1 - y0));
        }
        double mean = 0;
        for (double v : columns) mean += v / columns.size();
        EXPECT_GT(mean, 150);
        const auto [lo, hi] = std::minmax_element(columns.begin(), columns.end());
        EXPECT_LT((*hi - *lo) / mean, 0.01) << "columns from " << *lo << " to " << *hi;
    }
}

TEST_F(ChartGeometry, GridLinesLandWhereTheyAreOnTheGlass) {
    const ChartScan& c = chart();
    ASSERT_FALSE(c.rgb.empty());
    constexpr double kTolerance = 0.25;  // pixels: a start a motor step off shows
    const double lineCentre = sim::kGridLine / 2 / kPixelUnits;
    const uint32_t gridTop = uint32_t(14400 / kPixelUnits);

    // Across: a row half-way between two horizontal grid lines.
    const uint32_t row = gridTop + uint32_t(sim::kGridPitch / 2 / kPixelUnits);
    std::vector<double> across;
    for (uint32_t x = 0; x < c.width; ++x) across.push_back(c.green(x, row));
    const std::vector<double> xs = DarkLineCentres(across);
    ASSERT_EQ(xs.size(), size_t(sim::kChartWidth / sim::kGridPitch) + 1);
    for (size_t k = 0; k < xs.size(); ++k)
        EXPECT_NEAR(xs[k], k * sim::kGridPitch / kPixelUnits + lineCentre, kTolerance) << "vertical line " << k;

    // Down: a column half-way between two vertical lines, from the grid's top.
    const uint32_t column = uint32_t(sim::kGridPitch / 2 / kPixelUnits);
    std::vector<double> down;
    for (uint32_t y = gridTop + 4; y < c.height; ++y) down.push_back(c.green(column, y));
    const std::vector<double> ys = DarkLineCentres(down);
    ASSERT_EQ(ys.size(), size_t((kHeightUnits - 14400) / sim::kGridPitch));
    for (size_t k = 0; k < ys.size(); ++k) {
        const double expected = (14400 + (k + 1) * sim::kGridPitch) / kPixelUnits + lineCentre;
        EXPECT_NEAR(ys[k] + gridTop + 4, expected, kTolerance) << "horizontal line " << k;
    }
}

// The carriage reaches the bottom of the glass: the grid's last lines are
// where they lie, not a repeated row at the end of travel. The long feed
// there runs fast and stops past its ramp; the scan still starts on its
// line, on the plain drive and on the high-resolution one.
TEST_F(ChartGeometry, GridLinesAtTheBottomOfTheGlass) {
    for (uint16_t dpi : {uint16_t{300}, uint16_t{1200}}) {
        SCOPED_TRACE(dpi);
        const double pixelUnits = 4800.0 / dpi;
        start("sim:noise=0.5");
        ASSERT_EQ(::DoCalibration(0, 0, 0, dpi == 300 ? 600 : dpi), 1) << std::hex << status();
        constexpr uint16_t kTop = 50000, kHeight = 6000;  // down to 56000, the glass is 56126 long
        ScanParameters p = window(dpi, 24, 4800, kHeight);
        p.XOrigin = 0;
        p.YOrigin = kTop;
        ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
        ::DataStatus data{};
        ::GetDataStatus(0, &data);
        const uint32_t width = data.LineBytes / 3, height = kHeight / uint32_t(pixelUnits);
        const std::vector<uint8_t> rgb = scanAll(15);
        ASSERT_EQ(rgb.size(), size_t{data.LineBytes} * height);
        const uint32_t column = uint32_t(sim::kGridPitch / 2 / pixelUnits);
        std::vector<double> down;
        for (uint32_t y = 0; y < height; ++y) down.push_back(rgb[(size_t{y} * width + column) * 3 + 1]);
        const std::vector<double> ys = DarkLineCentres(down);
        ASSERT_EQ(ys.size(), 3u);
        for (size_t k = 0; k < ys.size(); ++k) {
            const double expected = (50400 + k * sim::kGridPitch - kTop + sim::kGridLine / 2) / pixelUnits;
            EXPECT_NEAR(ys[k], expected, 0.25) << "horizontal line " << k;
        }
        ::TerminateScanner(0);
    }
}

}  // namespace
}  // namespace zrt::test
