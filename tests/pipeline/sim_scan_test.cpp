// Scans through the exported API against the virtual scanner, as an
// application runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/export_support.h"
#include "engine/core/scan_state.h"
#include "engine/core/scanner_engine.h"
#include "engine/core/shared_state.h"
#include "engine/pipeline/infrared_file.h"
#include "engine/transport/sim/sim_transport.h"
#include "platform/clock.h"
#include "sim/film_strip.h"
#include "sim/virtual_scanner.h"
#include "tests/pipeline/sim_scan_fixture.h"
#include "tests/platform/test_environment.h"
#include "tests/support/correlation.h"
#include "zrtl5617.h"

namespace zrt::test {
namespace {

TEST_F(SimScanTest, DocumentScansAtEveryDepth) {
    start();
    ASSERT_EQ(::DoCalibration(0, 0, 0, 600), 1) << std::hex << status();
    for (uint8_t depth : {8, 16, 24, 48}) {
        SCOPED_TRACE(int(depth));
        ScanParameters p = window(300, depth, 4800, 480);  // one inch wide, 30 lines
        ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
        ::DataStatus data{};
        ::GetDataStatus(0, &data);
        EXPECT_EQ(data.LineBytes, 300u * depth / 8);
        EXPECT_EQ(data.LinesLeft, 30u);
        std::vector<uint8_t> image = scanAll();
        EXPECT_EQ(image.size(), size_t{data.LineBytes} * 30);
        size_t lit = 0;
        for (uint8_t b : image) lit += b != 0;
        EXPECT_GT(lit, image.size() / 2);
        EXPECT_EQ(Engine().progress.Lines, 0u);
        EXPECT_EQ(Engine().scan.Ring, nullptr);
    }
}

// A stop right after the start drains the controller, ends the job and sends
// the carriage home, after which the next scan runs. At 44 dpi the job leaves
// the controller a rest that is no whole transfer granule.
TEST_F(SimScanTest, StopRightAfterTheStartDrainsAndParks) {
    start();
    ASSERT_EQ(::DoCalibration(0, 0, 0, 600), 1) << std::hex << status();
    for (uint16_t xdpi : {300, 44}) {
        SCOPED_TRACE(xdpi);
        ScanParameters p = window(300, 48, 300, 300);
        p.XResolution = xdpi;
        p.XOrigin = 448;
        p.YOrigin = 512;
        ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
        ASSERT_EQ(::StartScanEx(0, 0), 1) << std::hex << status();
        EXPECT_EQ(::StopScanEx(0, 0), 1) << std::hex << status();
        EXPECT_EQ(Engine().progress.Lines, 0u);
        EXPECT_LT(model->imageBytesWaiting(), 16u);
        // The carriage's way home is the last job.
        for (int wait = 0; wait < 200 && (model->carriageSteps() > 0 || model->jobRunning()); ++wait)
            platform::SleepMs(50);
        EXPECT_EQ(model->carriageSteps(), 0);
        EXPECT_FALSE(model->jobRunning());
        ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
        EXPECT_EQ(scanAll().size(), size_t{p.Width} * xdpi / 4800 * 6 * (p.Height * 300 / 4800));
    }
}

TEST_F(SimScanTest, GreyAt150DpiIsTheGreenOfAColourScan) {
    start("sim:noise=0");
    ASSERT_EQ(::DoCalibration(0, 0, 0, 600), 1) << std::hex << status();
    ScanParameters p = window(150, 24, 4800, 320);
    ASSERT_EQ(::SetScanParameter(0, &p), 1);
    std::vector<uint8_t> colour = scanAll();
    p.BitDepth = 8;
    ASSERT_EQ(::SetScanParameter(0, &p), 1);
    std::vector<uint8_t> grey = scanAll();
    ASSERT_EQ(grey.size() * 3, colour.size());
    size_t differ = 0;
    for (size_t i = 0; i < grey.size(); ++i) differ += grey[i] != colour[3 * i + 1];
    EXPECT_EQ(differ, 0u);
}

TEST_F(SimScanTest, FilmScanWithInfraredAndItsReplay) {
    start();
    ASSERT_EQ(::SetLamp(0, ZRTL5617_LAMP_FILM_INFRARED), 1) << std::hex << status();
    ASSERT_EQ(::DoCalibration(0, 1, 0, 1200), 1) << std::hex << status();
    ScanParameters p = window(1200, 48, 640, 480);  // 160 pixels, 120 lines
    p.FilmScan = 1;
    p.XOrigin = 9968;
    p.YOrigin = 9222 + 4800;
    ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
    std::vector<uint8_t> image = scanAll();
    ASSERT_EQ(image.size(), 160u * 6 * 120);

    std::ifstream in(InfraredFilePath(), std::ios::binary);
    std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(stored.size(), 160u * 2 * 120);  // one 16-bit plane a line

    // The carriage is still on its way home after the scan.
    for (int wait = 0;
         wait < 100 && ::SetLamp(0, ZRTL5617_LAMP_INFRARED_REPLAY) != 1 && status() == status::DeviceActive; ++wait) {
        platform::SleepMs(500);
    }
    ASSERT_EQ(ToByte(Engine().process.LampSelection), 8) << std::hex << status();
    p.BitDepth = 8;
    ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
    ASSERT_EQ(::StartScanEx(0, 0), 1) << std::hex << status();
    std::vector<uint8_t> line(160);
    ASSERT_EQ(::ReadScan(0, 0, line.data(), 160), 1) << std::hex << status();
    for (size_t i = 0; i < 160; ++i) {
        ASSERT_EQ(line[i], stored[2 * (159 - i) + 1]) << i;  // the high bytes, mirrored
    }
    EXPECT_EQ(::StopScanEx(0, 0), 1);
}

// Two segments of 7376/4800 inch: the film moves on between them, and the
// lines of each are the film's at their place, the overlap blended in.
TEST_F(SimScanTest, SplitFilmScanDeliversEveryLineInPlace) {
    start();
    ASSERT_EQ(::SetLamp(0, ZRTL5617_LAMP_FILM_INFRARED), 1) << std::hex << status();
    ASSERT_EQ(::DoCalibration(0, 1, 0, 2400), 1) << std::hex << status();
    ScanParameters p = window(2400, 24, 64, 14752);
    p.FilmScan = 1;
    p.XOrigin = 12000;  // across the first frames, down from the film area's top
    p.YOrigin = 9222;
    ASSERT_EQ(::SetScanParameter(0, &p), 1) << std::hex << status();
    std::vector<uint8_t> image = scanAll();
    constexpr uint32_t kPixels = 32, kRows = 7376;
    ASSERT_EQ(image.size(), kPixels * 3 * kRows);

    // Where each segment's rows best match the film (lines come mirrored; a
    // row is the sum of its green samples), searched a film-motor step
    // (60 units) either way.
    const sim::FilmStripGeometry& strip = model->filmStrip();
    auto film = [&](double x, double y) {
        return strip.strip.contains(x, y) ? sim::StripTransmission(strip, x, y, 1) : 1.0;  // bare backlight
    };
    for (uint32_t segment = 0; segment < 2; ++segment) {
        SCOPED_TRACE(segment);
        std::vector<double> scanned;
        for (uint32_t row = segment * kRows / 2; row < (segment + 1) * kRows / 2; ++row) {
            double sum = 0;
            for (uint32_t x = 0; x < kPixels; ++x) sum += image[(size_t{row} * kPixels + x) * 3 + 1];
            scanned.push_back(sum);
        }
        double best = -1;
        int bestShift = 0;
        for (int shift = -60; shift <= 60; shift += 2) {
            std::vector<double> expected;
            for (uint32_t row = segment * kRows / 2; row < (segment + 1) * kRows / 2; ++row) {
                double sum = 0;
                for (uint32_t x = 0; x < kPixels; ++x)
                    sum += film(p.XOrigin + p.Width - (x + 0.5) * 2, p.YOrigin + (row + 0.5) * 2 + shift);
                expected.push_back(sum);
            }
            const double c = Correlation(scanned, expected);
            if (c > best) best = c, bestShift = shift;
        }
        EXPECT_GT(best, 0.995);
        // The first segment lies exactly; the second within the half step
        // of the film motor by which a segment advance can miss.
        EXPECT_LE(std::abs(bestShift), segment == 0 ? 2 : 30) << "rows off by " << bestShift << "/4800 inch";
    }
}

}  // namespace
}  // namespace zrt::test
