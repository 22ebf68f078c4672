// The colour planes of a scan register: a horizontal line lands on the same
// row in red, green and blue, where it lies on the glass, at every
// resolution; lines of 1/150 inch show in all three channels; and detail
// finer than a pixel averages to grey instead of aliasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/test_chart.h"
#include "tests/pipeline/sim_scan_fixture.h"
#include "tests/support/scene_writer.h"

namespace zrt::test {
namespace {

constexpr int kSceneDpi = 1200;
constexpr int kSceneWidth = 600, kSceneHeight = 1200;  // half an inch by an inch
constexpr int kLineRows = 8;                           // 1/150 inch
constexpr double kPaper = 0.85, kInk = 0.03;

// Horizontal lines at steps of 97 scene rows, so that they fall at every
// phase of the scan's pixels.
std::vector<int> LineTops() {
    std::vector<int> tops;
    for (int top = 120; top + kLineRows < kSceneHeight - 60; top += 97) tops.push_back(top);
    return tops;
}

sim::Image LinesScene() {
    sim::Image image;
    image.width = kSceneWidth;
    image.height = kSceneHeight;
    image.channels = 1;
    image.dpiX = image.dpiY = kSceneDpi;
    image.samples.assign(size_t(kSceneWidth) * kSceneHeight, SrgbSample(kPaper));
    for (int top : LineTops())
        for (int y = top; y < top + kLineRows; ++y)
            std::fill_n(image.samples.begin() + long(y) * kSceneWidth, kSceneWidth, SrgbSample(kInk));
    return image;
}

class Registration : public SimScanTest {
protected:
    // Each channel's profile down the middle of a 48-bit scan of the scene.
    std::vector<std::vector<double>> scanProfiles(const std::string& scene, uint16_t dpi) {
        start("sim:film=none,noise=0.5,scene_dpi=" + std::to_string(kSceneDpi) + ",scene=" + scene);
        ScanParameters p = window(dpi, 48, kSceneWidth * 4800 / kSceneDpi, kSceneHeight * 4800 / kSceneDpi);
        p.XOrigin = p.YOrigin = 0;
        EXPECT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
        uint8_t calibration = 0;
        ::GetCalibrationStatus(0, &calibration);
        if (calibration != 0) {
            EXPECT_EQ(::DoCalibration(0, 0, 3, 0), 1) << std::hex << status();
        }
        ::DataStatus data{};
        ::GetDataStatus(0, &data);
        const size_t width = data.LineBytes / 6;
        const std::vector<uint8_t> image = scanAll(1);
        std::vector<std::vector<double>> profiles(3);
        for (size_t y = 0; y < image.size() / data.LineBytes; ++y)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (size_t x = width / 5; x < width * 4 / 5; ++x) {
                    const size_t at = y * data.LineBytes + (x * 3 + size_t(c)) * 2;
                    sum += image[at] | (image[at + 1] << 8);
                }
                profiles[size_t(c)].push_back(sum / double(width * 4 / 5 - width / 5));
            }
        ::TerminateScanner(0);
        return profiles;
    }
};

TEST_F(Registration, HorizontalLinesLandOnTheSameRowInEveryPlane) {
    const std::string scene = scratch->file("lines.pgm");
    ASSERT_TRUE(WritePnm(scene, LinesScene(), 16));
    for (uint16_t dpi : {75, 150, 300, 600, 1200, 2400}) {
        SCOPED_TRACE(dpi);
        const auto profiles = scanProfiles(scene, dpi);
        ASSERT_EQ(profiles[0].size(), size_t(kSceneHeight) * dpi / kSceneDpi);
        const double scale = double(dpi) / kSceneDpi;
        double worst = 0, placed = 0, mean = 0;
        for (int top : LineTops()) {
            const double truth = (top + kLineRows / 2.0) * scale;  // in pixel edges
            const int from = std::max(0, int(truth - kLineRows * scale / 2) - 2);
            const int to = std::min(int(profiles[0].size()), int(truth + kLineRows * scale / 2) + 3);
            double centre[3], depth[3];
            for (int c = 0; c < 3; ++c) {
                const std::vector<double>& p = profiles[size_t(c)];
                const double paper =
                    std::max(p[size_t(std::max(0, from - 2))], p[size_t(std::min(int(p.size()) - 1, to + 1))]);
                double sum = 0, weighted = 0, darkest = paper;
                for (int y = from; y < to; ++y) {
                    const double darkness = std::max(0.0, paper - p[size_t(y)]);
                    sum += darkness;
                    weighted += darkness * (y + 0.5);
                    darkest = std::min(darkest, p[size_t(y)]);
                }
                EXPECT_GT(sum, 0) << "no line near row " << truth << " in channel " << c;
                centre[c] = sum > 0 ? weighted / sum : -1;
                depth[c] = (paper - darkest) / paper;
            }
            for (int c = 0; c < 3; ++c) {
                // Where the line lies on the glass, whether the carriage was
                // fed ahead of the scan (300 dpi and up) or not: a start one
                // motor step off is a quarter pixel at 300 dpi. At 75 dpi the
                // line is half a pixel wide and its centre moves a little
                // with where it falls in the pixel.
                EXPECT_NEAR(centre[c], truth, dpi == 75 ? 0.3 : 0.25)
                    << "channel " << c << ", line at scene row " << top;
                EXPECT_GT(depth[c], dpi == 75 ? 0.2 : 0.4) << "channel " << c << ", line at scene row " << top;
                worst = std::max(worst, std::fabs(centre[c] - centre[(c + 1) % 3]));
                placed = std::max(placed, std::fabs(centre[c] - truth));
                mean += (centre[c] - truth) / (3.0 * double(LineTops().size()));
            }
        }
        EXPECT_LE(worst, 0.25) << "planes apart by up to " << worst << " px";
        std::printf("registration at %4d dpi: planes within %.3f px, lines within %.3f px (mean %+.3f)\n", dpi, worst,
                    placed, mean);
    }
}

// The chart's finest line group, 1/600 inch a line pair: where a pixel
// spans a whole pair or more, the group averages to the mid-grey of its ink
// and paper, flat across, instead of aliasing to black or to beats.
TEST_F(Registration, LinePairsFinerThanAPixelComeOutMidGrey) {
    constexpr double kInk = 0.03, kChartPaper = 0.88;
    for (uint16_t dpi : {75, 150, 300, 600}) {
        SCOPED_TRACE(dpi);
        start("sim:film=none,noise=0.5");
        // The bottom of the patch band (its white patch at the right end)
        // and the top of the line band, across the whole chart.
        ScanParameters p = window(dpi, 48, uint16_t(sim::kChartWidth), 2400);
        p.XOrigin = 0;
        p.YOrigin = 9000;
        ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
        uint8_t calibration = 0;
        ::GetCalibrationStatus(0, &calibration);
        if (calibration != 0) {
            ASSERT_EQ(::DoCalibration(0, 0, 3, 0), 1) << std::hex << status();
        }
        ::DataStatus data{};
        ::GetDataStatus(0, &data);
        const size_t width = data.LineBytes / 6, height = data.LinesLeft;
        const std::vector<uint8_t> image = scanAll(1);
        ASSERT_EQ(image.size(), width * height * 6);
        auto green = [&](size_t x, size_t y) {
            const size_t at = y * data.LineBytes + (x * 3 + 1) * 2;
            return double(image[at] | (image[at + 1] << 8));
        };
        ::TerminateScanner(0);
        const size_t bandTop = height / 4;  // 9600 - 9000 of 2400 units
        double white = 0;
        size_t n = 0;
        for (size_t x = width * 29 / 32; x < width * 31 / 32; ++x)
            for (size_t y = bandTop / 4; y < bandTop * 3 / 4; ++y, ++n) white += green(x, y);
        white /= double(n);
        // The finest group: the first quarter of the chart.
        std::vector<double> columns;
        for (size_t x = width / 32; x < width * 7 / 32; ++x) {
            double sum = 0;
            for (size_t y = bandTop + 2; y < height - 2; ++y) sum += green(x, y);
            columns.push_back(sum / double(height - 4 - bandTop));
        }
        const auto [lo, hi] = std::minmax_element(columns.begin(), columns.end());
        double mean = 0;
        for (double v : columns) mean += v / double(columns.size());
        const double expected = (kInk + kChartPaper) / 2 / kChartPaper;
        EXPECT_NEAR(mean / white, expected, 0.05) << "the group's mean";
        EXPECT_LT((*hi - *lo) / white, 0.05) << "the group is flat across";
    }
}

// With the film adapter connected, its guide plates show through bare
// glass, as the film-guide check needs, and never over a document.
TEST_F(Registration, TheGuidePatternShowsOnlyWhereTheGlassIsBare) {
    sim::Image card;  // an even grey card, four inches by two
    card.width = 1200;
    card.height = 600;
    card.channels = 1;
    card.samples.assign(1200 * 600, SrgbSample(0.6));
    const std::string scene = scratch->file("card.pgm");
    ASSERT_TRUE(WritePnm(scene, card, 16));
    for (const std::string& glass : {std::string("scene=") + scene, std::string("scene=none")}) {
        SCOPED_TRACE(glass);
        start("sim:film=neg,noise=0.5," + glass);
        ScanParameters p = window(150, 24, 7040, 3200);  // the guide plates' area
        p.XOrigin = 8960;
        p.YOrigin = 2000;
        ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
        ASSERT_EQ(::DoCalibration(0, 0, 3, 0), 1) << std::hex << status();
        ::DataStatus data{};
        ::GetDataStatus(0, &data);
        const std::vector<uint8_t> image = scanAll(1);
        ::TerminateScanner(0);
        ASSERT_EQ(image.size(), size_t(data.LineBytes) * data.LinesLeft);
        // Keep two pixels clear of the plates' edges.
        uint8_t lo = 255, hi = 0;
        for (size_t y = 2; y + 2 < image.size() / data.LineBytes; ++y)
            for (size_t x = 2; x + 2 < data.LineBytes / 3; ++x) {
                const uint8_t v = image[y * data.LineBytes + x * 3 + 1];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        if (glass == "scene=none") {
            EXPECT_GT(hi - lo, 150) << "the guide's bright and dark plates";
        } else {
            EXPECT_LT(hi - lo, 12) << "the card, even";
        }
    }
}

}  // namespace
}  // namespace zrt::test
