// A scene file reaches a client that knows nothing but the 25 exports: the
// picture scans back in place and in its colours, and a file that cannot be
// read fails the open with the reason in the debug log.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sensor_response.h"
#include "tests/platform/test_environment.h"
#include "tests/support/scene_writer.h"
#include "zrtl5617.h"

namespace {

using zrt::test::ScratchDir;

// The page is 480 by 360 pixels at 300 dpi, so 1.6 by 1.2 inches, and the paper reflects 0.80 in
// every channel.
constexpr int kDpi = 300;
constexpr int kWidth = 480, kHeight = 360;
constexpr double kPaper = 0.80;

// A rectangle of one colour, in linear sRGB reflectance, laid on the paper.
struct Patch {
    int left, top, right, bottom;  // pixels, right and bottom exclusive
    double rgb[3];
};

// Red, green, blue and grey squares run along the top, with a dark bar below. None of them
// overlap, and all keep clear of the corner where the paper is measured.
const Patch kPatches[] = {
    {40, 40, 100, 100, {0.80, 0.10, 0.10}},  {140, 40, 200, 100, {0.10, 0.70, 0.10}},
    {240, 40, 300, 100, {0.10, 0.10, 0.75}}, {340, 40, 400, 100, {0.40, 0.40, 0.40}},
    {60, 200, 420, 230, {0.03, 0.03, 0.03}},
};

zrt::sim::Image Page() {
    zrt::sim::Image page;
    page.width = kWidth;
    page.height = kHeight;
    page.channels = 3;
    page.dpiX = page.dpiY = kDpi;
    page.samples.resize(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = kPaper;
                for (const Patch& p : kPatches)
                    if (x >= p.left && x < p.right && y >= p.top && y < p.bottom) v = p.rgb[c];
                // Samples are interleaved RGB, row by row, each one made by SrgbSample from the
                // paper or patch value.
                page.samples[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] = zrt::test::SrgbSample(v);
            }
    return page;
}

// Status word of scanner 0; it stays 0 if the call does not set it.
uint16_t Status() {
    uint16_t status = 0;
    GetScannerStatus(0, &status);
    return status;
}

// Scans the page's area at its resolution in 24-bit colour.
std::vector<uint8_t> ScanPage(const std::string& path) {
    std::vector<uint8_t> image;
    // A failed open returns an empty image, which the size check in CheckPage then rejects.
    if (FindScannerEx(0, path.c_str()) != 1) {
        ADD_FAILURE() << "FindScannerEx: " << std::hex << Status();
        return image;
    }
    EXPECT_EQ(InitializeScanner(0), 1) << std::hex << Status();
    EXPECT_EQ(SetLamp(0, ZRTL5617_LAMP_DOCUMENT), 1) << std::hex << Status();
    ScanParameters p{};
    p.XResolution = p.YResolution = kDpi;
    // Width and height are given in units of 1/4800 inch: 480 pixels at 300 dpi are 7680 units,
    // and 360 are 5760.
    p.Width = kWidth * 4800 / kDpi;
    p.Height = kHeight * 4800 / kDpi;
    p.BitDepth = 24;
    EXPECT_EQ(SetScanParameter(0, &p), 1) << std::hex << Status();
    uint8_t calibration = 0;
    GetCalibrationStatus(0, &calibration);
    // Calibration runs only when the calibration status byte is non-zero.
    if (calibration != 0) {
        EXPECT_EQ(DoCalibration(0, 0, 3, 0), 1) << std::hex << Status();
    }
    EXPECT_EQ(StartScanEx(0, 0), 1) << std::hex << Status();
    DataStatus data{};
    GetDataStatus(0, &data);
    // One line is 480 × 3 = 1440 bytes, and the data status must report all 360 lines left before
    // the first read.
    EXPECT_EQ(data.LineBytes, uint32_t(kWidth * 3));
    EXPECT_EQ(data.LinesLeft, uint32_t(kHeight));
    std::vector<uint8_t> line(data.LineBytes);
    // Reads one scan line per call and stops at the first failed read, which leaves a short image.
    for (uint32_t i = 0; i < uint32_t(kHeight); ++i) {
        if (ReadScan(0, 0, line.data(), uint32_t(line.size())) != 1) {
            ADD_FAILURE() << "ReadScan: " << std::hex << Status();
            break;
        }
        image.insert(image.end(), line.begin(), line.end());
    }
    EXPECT_EQ(StopScanEx(0, 0), 1) << std::hex << Status();
    TerminateScanner(0);
    return image;
}

// Paper as an RGB triple, the reference that each channel's measurement is divided by.
const double kPaperRgb[3] = {kPaper, kPaper, kPaper};

// What channel c of the sensor makes of linear sRGB reflectance `rgb`.
double Seen(int c, const double rgb[3]) {
    // The reflectance mixed for channel c is dimmed by the glass, then passed through the sensor's
    // response.
    return zrt::sim::SensorResponse(c, float(zrt::sim::kGlassTransmission * zrt::sim::MixedReflectance(c, rgb)));
}

double Mean(const std::vector<uint8_t>& rgb, int x0, int y0, int x1, int y1, int c) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)];
    // Mean over the half-open box [x0,x1) × [y0,y1).
    return sum / ((x1 - x0) * (y1 - y0));
}

// Where a profile crosses half-way between its two ends' levels, in pixel
// edges (a crossing between pixels k-1 and k is at k).
double Crossing(const std::vector<double>& profile, double from, double to) {
    const double half = (from + to) / 2;
    // Interpolates linearly between the first two neighbours that straddle half: going from 180 to
    // 100 with half 150 gives k - 0.5 + 0.375, so k - 0.125.
    for (size_t k = 1; k < profile.size(); ++k)
        if ((profile[k - 1] - half) * (profile[k] - half) <= 0 && profile[k - 1] != profile[k])
            return double(k) - 0.5 + (half - profile[k - 1]) / (profile[k] - profile[k - 1]);
    // No pair of samples straddles half.
    return -1;
}

void CheckPage(const std::vector<uint8_t>& rgb) {
    ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3);
    double paper[3];
    // The paper is measured in the lower right corner, clear of every patch.
    for (int c = 0; c < 3; ++c) paper[c] = Mean(rgb, 440, 280, 470, 350, c);
    for (const Patch& p : kPatches) {
        SCOPED_TRACE(p.left);
        // The channel with the largest contrast to the paper finds the edges.
        int c = 0;
        // Ties keep the lower channel. The red patch differs from the paper by 0, 0.7 and 0.7, so
        // green finds its edges, and the grey patch uses red.
        for (int k = 1; k < 3; ++k)
            if (std::fabs(p.rgb[k] - kPaper) > std::fabs(p.rgb[c] - kPaper)) c = k;
        const int midX = (p.left + p.right) / 2, midY = (p.top + p.bottom) / 2;
        std::vector<double> across, down;
        // Twenty samples straddle the edge, so a crossing exactly at p.left lands at index 10.
        for (int x = p.left - 10; x < p.left + 10; ++x)
            across.push_back(rgb[(size_t(midY) * kWidth + size_t(x)) * 3 + size_t(c)]);
        for (int y = p.top - 10; y < p.top + 10; ++y)
            down.push_back(rgb[(size_t(y) * kWidth + size_t(midX)) * 3 + size_t(c)]);
        // Starts five pixels in from every edge, past the blur at the edges.
        const double inside = Mean(rgb, p.left + 5, p.top + 5, p.right - 5, p.bottom - 5, c);
        EXPECT_NEAR(p.left - 10 + Crossing(across, paper[c], inside), p.left, 1.0) << "left edge";
        EXPECT_NEAR(p.top - 10 + Crossing(down, paper[c], inside), p.top, 1.0) << "top edge";
        // The engine delivers the sensor's own colour: each channel sees
        // some of its neighbours' light, through its response.
        for (int k = 0; k < 3; ++k) {
            // Dividing by the paper in the same channel removes the scan's overall gain before the
            // comparison with the sensor model.
            const double measured = Mean(rgb, p.left + 5, p.top + 5, p.right - 5, p.bottom - 5, k) / paper[k];
            EXPECT_NEAR(measured, Seen(k, p.rgb) / Seen(k, kPaperRgb), 0.03) << "channel " << k;
        }
    }
}

TEST(EngineLibrarySceneFile, ScansBackInPlaceAndInColour) {
    ScratchDir dir;
    const zrt::sim::Image page = Page();
    struct Format {
        std::string name;
        bool (*write)(const std::string&, const zrt::sim::Image&, int);
    };
    // PPM is always tested; PNG and TIFF are tested only when the simulator is built with those
    // libraries.
    std::vector<Format> formats = {{"page.ppm", zrt::test::WritePnm}};
#if defined(ZRT_SIM_HAVE_PNG)
    formats.push_back({"page.png", zrt::test::WritePng});
#endif
#if defined(ZRT_SIM_HAVE_TIFF)
    formats.push_back({"page.tif", zrt::test::WriteTiff});
#endif
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        ASSERT_TRUE(format.write(dir.file(format.name), page, 16));
        // Scans the file through the simulator's device path, with no film and noise 0.5.
        CheckPage(ScanPage("sim:film=none,noise=0.5,scene=" + dir.file(format.name)));
    }
}

TEST(EngineLibrarySceneFile, AFileThatCannotBeReadFailsTheOpenAndTheLogSaysWhy) {
    ScratchDir dir;
    const std::string log = dir.file("debug.log");
    // Turns debug output on and sends it to a file in the scratch directory, which each case below
    // reads back.
    setenv("ZRT_DEBUG", "1", 1);
    setenv("ZRT_DEBUG_FILE", log.c_str(), 1);
    struct Case {
        std::string path, logged;
    };
    const Case cases[] = {
        {"sim:scene=" + dir.file("nowhere.png"), dir.file("nowhere.png") + ": cannot open the file"},
        {"sim:scene_dpi=0", "scene_dpi=0: expected a resolution"},
        {"sim:colour=red", "colour=red: unknown option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Every case must fail the open with status 0x0101.
        EXPECT_EQ(FindScannerEx(0, c.path.c_str()), 0);
        EXPECT_EQ(Status(), 0x0101);
        // The whole log is read each time, and each case looks for its own reason.
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(c.logged), std::string::npos) << text.str();
    }
    // Only EXPECT checks run above, so these variables are always removed for the tests that
    // follow.
    unsetenv("ZRT_DEBUG");
    unsetenv("ZRT_DEBUG_FILE");
}

}  // namespace
