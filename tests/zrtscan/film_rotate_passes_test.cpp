// zrtscan's --rotate and --passes on the virtual film: a turned positive is
// the unturned one turned clockwise, per run and per
// frame; and averaging four passes halves the sensor's noise (square root
// of four), measured as the difference of two independent scans of the
// same film, in which the film's own grain cancels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/test_environment.h"
#include "tests/support/correlation.h"
#include "tests/support/zrtscan_run.h"

namespace zrt::test {
namespace {

// Each run with its own temporary directory: none reuses another's calibration.
std::string FreshRun(ScratchDir& scratch, const std::string& args, int* code) {
    static int runs = 0;
    const std::string temp = scratch.file("temp-" + std::to_string(runs++));
    std::filesystem::create_directories(temp);
    return RunZrtscan(args, temp, code);
}

// Pixel (x, y) of `image` turned clockwise by `degrees`: where it came from.
double Turned(const Rgb16& image, int degrees, uint32_t x, uint32_t y, int c) {
    switch (degrees) {
    case 90: return image.at(y, image.height - 1 - x, c);
    case 180: return image.at(image.width - 1 - x, image.height - 1 - y, c);
    case 270: return image.at(image.width - 1 - y, x, c);
    default: return image.at(x, y, c);
    }
}

TEST(FilmRotate, TurnedPositivesAreTheUnturnedOnesTurnedClockwise) {
    ScratchDir scratch;
    const std::string device = "-q --json -d sim:film=neg film --frames 1,2 --resolution 300 ";
    int code = -1;
    std::string text = FreshRun(scratch, device + "-o " + scratch.file("plain"), &code);
    ASSERT_EQ(code, 0) << text;
    const Rgb16 plain[2] = {ReadRgb16(scratch.file("plain/frame-01.tiff")),
                            ReadRgb16(scratch.file("plain/frame-02.tiff"))};
    ASSERT_GT(plain[0].width, 0u);
    ASSERT_NE(plain[0].width, plain[0].height) << "a square frame would hide a wrong quarter turn";

    const struct {
        const char* rotate;
        int degrees[2];  // of frames 1 and 2
    } cases[] = {{"90", {90, 90}}, {"180,1:270", {270, 180}}, {"2:90", {0, 90}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--rotate ") + c.rotate);
        const std::string dir = scratch.file(std::string("turned-") + c.rotate);
        text = FreshRun(scratch, device + "--rotate " + c.rotate + " -o '" + dir + "'", &code);
        ASSERT_EQ(code, 0) << text;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k + 1));
            const Rgb16 turned = ReadRgb16(dir + "/frame-0" + std::to_string(k + 1) + ".tiff");
            const bool quarter = c.degrees[k] % 180 != 0;
            ASSERT_EQ(turned.width, quarter ? plain[k].height : plain[k].width);
            ASSERT_EQ(turned.height, quarter ? plain[k].width : plain[k].height);
            // Runs scan their own noise: alike up to it, and unlike the
            // picture turned the other way round.
            const auto alike = [&](int degrees) {
                std::vector<double> a, b;
                for (uint32_t y = 0; y < turned.height; ++y)
                    for (uint32_t x = 0; x < turned.width; ++x) {
                        a.push_back(turned.at(x, y, 1));
                        b.push_back(Turned(plain[k], degrees, x, y, 1));
                    }
                return Correlation(a, b);
            };
            const double match = alike(c.degrees[k]), opposite = alike((c.degrees[k] + 180) % 360);
            EXPECT_GT(match, 0.99) << "opposite " << opposite;
            EXPECT_LT(opposite, match - 0.1) << "turned the other way: " << opposite;
        }
    }

    for (const char* wrong : {"45", "1:90,1:180", "0:90", "9:90", "1:", "90,180"}) {
        text = FreshRun(scratch, device + "--rotate '" + wrong + "' -o " + scratch.file("wrong"), &code);
        EXPECT_EQ(code, 2) << wrong << ": " << text;
    }
}

// The sensor noise of one scan with `passes`: the difference of two pages
// scanned in one session (the same film, the same calibration), over the
// square root of two.
double SensorNoise(ScratchDir& scratch, const std::string& source, int passes) {
    const std::string pattern = scratch.file(source + "-" + std::to_string(passes) + "-%d.tiff");
    int code = -1;
    const std::string text = FreshRun(scratch,
                                      "-q -d sim:film=neg,seed=2 scan --source " + source +
                                          " --resolution 600 --mode color48 -l 3 -t 30 -x 12 -y 12 --passes " +
                                          std::to_string(passes) + " --batch-count 2 --batch '" + pattern + "'",
                                      &code);
    EXPECT_EQ(code, 0) << text;
    char first[4096], second[4096];
    std::snprintf(first, sizeof first, pattern.c_str(), 1);
    std::snprintf(second, sizeof second, pattern.c_str(), 2);
    const Rgb16 a = ReadRgb16(first), b = ReadRgb16(second);
    EXPECT_TRUE(a.width > 0 && a.width == b.width && a.height == b.height);
    double sum = 0, squares = 0;
    size_t n = 0;
    for (uint32_t y = 0; y < std::min(a.height, b.height); ++y)
        for (uint32_t x = 0; x < std::min(a.width, b.width); ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const double d = a.at(x, y, c) - b.at(x, y, c);
                sum += d, squares += d * d;
            }
    if (n == 0) return 0;
    return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)) / 2);
}

TEST(ScanPasses, FourPassesHalveTheSensorNoiseOfFilmAndFlatbedScans) {
    ScratchDir scratch;
    for (const char* source : {"film", "flatbed"}) {
        SCOPED_TRACE(source);
        const double one = SensorNoise(scratch, source, 1), four = SensorNoise(scratch, source, 4);
        ASSERT_GT(one, 0);
        EXPECT_GE(one / four, 1.6) << "one pass " << one << ", four passes " << four;
        EXPECT_LE(one / four, 2.4) << "more than the square root of four: the passes are not independent scans";
    }
}

}  // namespace
}  // namespace zrt::test
