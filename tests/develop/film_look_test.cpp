// What a developed frame looks like where the eye is quickest to find
// faults: filled dust in a grainy sky, colour at an edge, a strongly
// coloured photo's greys, a slide's shadows; and that developing in bands
// on several threads changes no pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "develop/develop.h"
#include "develop/infrared_clean.h"
#include "tests/develop/synthetic_film.h"

namespace zrt::develop {
namespace {

using testing::ScanPhoto;
using testing::Speck;

DevelopSettings SettingsFor(FilmType type, uint32_t dpi) {
    DevelopSettings s;
    s.inversion.type = type;
    s.inversion.base = testing::BaseOf(type);
    s.cleaning.dpi = dpi;
    s.cropMm = 0;
    s.orientation = Orientation::AsScanned;
    return s;
}

double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// a* and b* of linear sRGB (D65).
std::array<double, 2> Chroma(const Image16& image, uint32_t x, uint32_t y) {
    const double r = image.at(x, y, 0) / 65535.0, g = image.at(x, y, 1) / 65535.0, b = image.at(x, y, 2) / 65535.0;
    const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.9505;
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.089;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

TEST(DefectFill, CarriesTheGrainOfTheFilmAroundIt) {
    // A grainy sky with a gentle slope, and specks of several sizes.
    constexpr uint32_t kW = 220, kH = 200;
    const std::vector<Speck> specks = {{50, 50, 3}, {150, 60, 5}, {60, 150, 7}, {160, 150, 4}};
    const auto sky = [](uint32_t x, uint32_t, uint32_t c) { return (0.25 + 0.1 * x / kW) * (c == 2 ? 1.2 : 1.0); };
    for (const FilmType type : {FilmType::Negative, FilmType::Positive}) {
        SCOPED_TRACE(FilmTypeName(type));
        DevelopSettings settings = SettingsFor(type, 1200);
        // The points of a full photo on the same film: a frame of sky alone
        // would stretch its grain over the whole range.
        settings.levels = Develop(testing::ScanFrame(type, 240, 360), SettingsFor(type, 600)).levels;
        const Image16 dusty = ScanPhoto(type, kW, kH, sky, specks, 0.03);
        const DevelopResult cleaned = Develop(dusty, settings);
        DevelopSettings fixed = settings;
        fixed.levels = cleaned.levels;
        const Image16 truth = Develop(ScanPhoto(type, kW, kH, sky, {}, 0.03), fixed).positive;
        const std::vector<uint8_t> mask = DefectMask(dusty, settings.cleaning);
        const Image16& out = cleaned.positive;
        // High-pass: a pixel less the mean of the 5 x 5 around it.
        const auto highPass = [&](uint32_t x, uint32_t y) {
            double sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) sum += out.at(x + dx, y + dy, 1);
            return out.at(x, y, 1) - sum / 25;
        };
        for (const Speck& s : specks) {
            double fill[2] = {}, ring[2] = {}, got = 0, want = 0, nFill = 0, nRing = 0;
            for (uint32_t y = uint32_t(s.y) - 16; y < uint32_t(s.y) + 16; ++y)
                for (uint32_t x = uint32_t(s.x) - 16; x < uint32_t(s.x) + 16; ++x) {
                    const double r = std::hypot(x + 0.5 - s.x, y + 0.5 - s.y);
                    const bool marked = mask[size_t(y) * kW + x];
                    const double h = highPass(x, y);
                    if (marked && r < s.radius + 1) {
                        fill[0] += h, fill[1] += h * h, nFill += 1;
                        got += out.at(x, y, 1), want += truth.at(x, y, 1);
                    } else if (!marked && r > s.radius + 5 && r < s.radius + 11) {
                        ring[0] += h, ring[1] += h * h, nRing += 1;
                    }
                }
            const auto stddev = [](const double(&m)[2], double n) {
                return std::sqrt(std::max(0.0, m[1] / n - (m[0] / n) * (m[0] / n)));
            };
            const double ratio = stddev(fill, nFill) / stddev(ring, nRing);
            const double offMean = (got - want) / nFill;
            std::printf("[ figures  ] %s speck r=%.0f: fill high-pass std %.2f of its ring's; mean off by %.2f %%\n",
                        FilmTypeName(type), s.radius, ratio, 100 * offMean / 65535);
            EXPECT_GE(ratio, 0.6) << "the fill is smoother than the film around it";
            EXPECT_LE(ratio, 1.6) << "the fill is grainier than the film around it";
            EXPECT_LE(std::fabs(offMean), 0.03 * 65535) << "the fill is not the picture under the speck";
        }
    }
}

TEST(ColourNoise, StopsAtAnEdgeBetweenGrassAndGrey) {
    // Grass left, a grey wall right, on a grainy negative; the colour
    // smoothing at 2400 dpi reaches 4 pixels.
    constexpr uint32_t kW = 120, kH = 60;
    const double grass[3] = {SrgbToLinear(214 / 255.0), SrgbToLinear(252 / 255.0), SrgbToLinear(194 / 255.0)};
    const double grey[3] = {SrgbToLinear(212 / 255.0), SrgbToLinear(213 / 255.0), SrgbToLinear(217 / 255.0)};
    const auto photo = [&](uint32_t x, uint32_t, uint32_t c) { return 0.5 * (x < kW / 2 ? grass[c] : grey[c]); };
    DevelopSettings settings = SettingsFor(FilmType::Negative, 2400);
    settings.clean = false;
    // The points of a full photo on the same film, so that this one's two
    // colours develop as they would in a picture.
    settings.levels =
        Develop(testing::ScanFrame(FilmType::Negative, 240, 360), SettingsFor(FilmType::Negative, 600)).levels;
    const Image16 out = Develop(ScanPhoto(FilmType::Negative, kW, kH, photo, {}, 0.03), settings).positive;
    // Each column's mean chroma against the far side's.
    const auto column = [&](uint32_t x) {
        std::array<double, 2> sum{};
        for (uint32_t y = 4; y < kH - 4; ++y) {
            const auto ab = Chroma(out, x, y);
            sum[0] += ab[0], sum[1] += ab[1];
        }
        return std::array<double, 2>{sum[0] / (kH - 8), sum[1] / (kH - 8)};
    };
    const auto far = [&](uint32_t x0, uint32_t x1) {
        std::array<double, 2> sum{};
        for (uint32_t x = x0; x < x1; ++x) sum[0] += column(x)[0], sum[1] += column(x)[1];
        return std::array<double, 2>{sum[0] / (x1 - x0), sum[1] / (x1 - x0)};
    };
    const std::array<double, 2> grassFar = far(8, 30), greyFar = far(kW - 30, kW - 8);
    int rim = 0;
    double worstBeyond = 0;
    for (uint32_t d = 0; d < 20; ++d) {
        const auto g = column(kW / 2 + d), l = column(kW / 2 - 1 - d);
        const double off = std::max(std::hypot(g[0] - greyFar[0], g[1] - greyFar[1]),
                                    std::hypot(l[0] - grassFar[0], l[1] - grassFar[1]));
        if (off >= 4) ++rim;
        if (d >= 2) worstBeyond = std::max(worstBeyond, off);
    }
    std::printf("[ figures  ] grass against grey: rim %d px, chroma beyond 2 px off by %.2f CIELAB units at most\n",
                rim, worstBeyond);
    EXPECT_LT(worstBeyond, 4.0);
    EXPECT_LE(rim, 1);
}

TEST(AutoLevels, AStronglyColouredAreaLeavesTheGreysGrey) {
    // A grey wedge above, pure green below (red and blue unexposed), as on
    // a photo of a lawn: the lawn is thin in two layers and dense in one.
    constexpr uint32_t kW = 240, kH = 360;
    const auto photo = [](uint32_t x, uint32_t y, uint32_t c) {
        if (y < kH / 3) return 0.02 * std::pow(0.9 / 0.02, std::floor((x + 0.5) / kW * 10) / 9);
        return c == 1 ? 0.6 : 0.0;
    };
    const DevelopSettings settings = SettingsFor(FilmType::Negative, 600);
    const Image16 out = Develop(ScanPhoto(FilmType::Negative, kW, kH, photo), settings).positive;
    double worst = 0;
    for (int step = 1; step < 10; ++step) {
        double mean[3] = {};
        int n = 0;
        for (uint32_t y = kH / 12; y < kH / 4; ++y)
            for (uint32_t x = uint32_t((step + 0.3) * kW / 10); x < uint32_t((step + 0.7) * kW / 10); ++x, ++n)
                for (uint32_t c = 0; c < 3; ++c) mean[c] += out.at(x, y, c);
        const auto [lo, hi] = std::minmax_element(mean, mean + 3);
        worst = std::max(worst, (*hi - *lo) / *hi);
    }
    std::printf("[ figures  ] greys beside pure green: channels apart by %.2f %% at most\n", 100 * worst);
    EXPECT_LE(worst, 0.02);
}

TEST(Slides, KeepTheirShadowsApart) {
    // A wedge whose first steps are deep shadows (of 255: 16, 40, 70), on a
    // slide without the film's black border in the frame: every step stays
    // apart from the next.
    constexpr uint32_t kW = 240, kH = 120;
    constexpr double steps[] = {16, 40, 70, 110, 160, 230};
    const auto photo = [&](uint32_t x, uint32_t, uint32_t) { return steps[x * 6 / kW] / 255.0; };
    const DevelopSettings settings = SettingsFor(FilmType::Positive, 600);
    const Image16 out = Develop(ScanPhoto(FilmType::Positive, kW, kH, photo, {}, 0.02), settings).positive;
    double light[6] = {};
    for (int k = 0; k < 6; ++k) {
        double sum = 0;
        int n = 0;
        for (uint32_t y = 10; y < kH - 10; ++y)
            for (uint32_t x = uint32_t((k + 0.3) * kW / 6); x < uint32_t((k + 0.7) * kW / 6); ++x, ++n)
                sum += out.at(x, y, 1);
        light[k] = sum / n / 65535;
    }
    std::printf(
        "[ figures  ] slide steps 16/40/70/110/160/230 come out %.0f/%.0f/%.0f/%.0f/%.0f/%.0f of 255 (linear)\n",
        255 * light[0], 255 * light[1], 255 * light[2], 255 * light[3], 255 * light[4], 255 * light[5]);
    // The shadows apart by far more than the grain, and every step brighter than the last.
    EXPECT_GT(light[0], 0.002) << "the deepest shadow is black";
    for (int k = 1; k < 3; ++k) EXPECT_GT(light[k], 1.3 * light[k - 1]) << "step " << k;
    for (int k = 3; k < 6; ++k) EXPECT_GT(light[k], light[k - 1] + 0.01) << "step " << k;
}

TEST(Develop, BandsAndThreadsChangeNoPixel) {
    // Every film, placed every way, dusty: a frame developed in bands of a
    // few rows on three threads against one band on one thread.
    constexpr uint32_t kW = 150, kH = 110;
    const std::vector<Speck> specks = {{20, 30, 4}, {75, 54, 6}, {120, 100, 3}};
    struct Place {
        Orientation orientation;
        uint32_t turns;
    };
    const Place places[] = {{Orientation::AsScanned, 0},
                            {Orientation::Transposed, 0},
                            {Orientation::RotatedLeft, 2},
                            {Orientation::MirroredLeftRight, 1}};
    for (const FilmType type : {FilmType::Negative, FilmType::Positive, FilmType::BlackWhite}) {
        const Image16 scan = ScanPhoto(
            type, kW, kH,
            [](uint32_t x, uint32_t y, uint32_t c) { return 0.05 + 0.8 * ((x * 7 + y * 3 + c * 50) % 97) / 97.0; },
            specks, 0.03);
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(FilmTypeName(type)) + " placed " + std::to_string(int(place.orientation)) + "+" +
                         std::to_string(place.turns));
            DevelopSettings settings = SettingsFor(type, 1200);
            settings.cropMm = 0.3;
            settings.orientation = place.orientation;
            settings.quarterTurns = place.turns;
            const DevelopResult whole = Develop(scan, settings, BandOptions{1, 100000, 0});
            const DevelopResult banded = Develop(scan, settings, BandOptions{3, 7, 0});
            EXPECT_EQ(whole.positive.width, banded.positive.width);
            EXPECT_TRUE(whole.positive.samples == banded.positive.samples);
            EXPECT_EQ(whole.defectPixels, banded.defectPixels);
        }
    }
}

TEST(Develop, ThePictureIsPlacedAsAskedAndCropped) {
    // A clean frame turned while developed is the frame developed as scanned,
    // then turned (the colour smoothing off: its sums run the other way).
    constexpr uint32_t kW = 90, kH = 70;
    const Image16 scan = testing::ScanFrame(FilmType::Negative, kW, kH);
    DevelopSettings settings = SettingsFor(FilmType::Negative, 600);
    settings.cropMm = 0.3;  // 7 pixels
    settings.colourRadius = 0;
    const Image16 upright = Develop(scan, settings).positive;
    ASSERT_EQ(upright.width, kW - 14);
    for (const Orientation o : {Orientation::Transposed, Orientation::MirroredLeftRight, Orientation::RotatedLeft,
                                Orientation::RotatedRight}) {
        SCOPED_TRACE(int(o));
        settings.orientation = o;
        const Image16 turned = Develop(scan, settings).positive;
        const Image16 expected = Orient(upright, o);
        ASSERT_EQ(turned.width, expected.width);
        ASSERT_EQ(turned.height, expected.height);
        EXPECT_TRUE(turned.samples == expected.samples);
    }
    // A quarter turn clockwise after the scan as it lies is RotatedRight.
    settings.orientation = Orientation::AsScanned;
    settings.quarterTurns = 1;
    const Image16 quarter = Develop(scan, settings).positive;
    settings.orientation = Orientation::RotatedRight;
    settings.quarterTurns = 0;
    EXPECT_TRUE(quarter.samples == Develop(scan, settings).positive.samples);
}

}  // namespace
}  // namespace zrt::develop
