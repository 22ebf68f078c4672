// The film developer on frames made in the test, where the photo behind
// every pixel is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "develop/colour_noise.h"
#include "develop/develop.h"
#include "develop/film_base.h"
#include "support/correlation.h"
#include "tests/develop/synthetic_film.h"

namespace zrt::develop {
namespace {

using testing::BaseOf;
using testing::PhotoLight;
using testing::PhotoLuminance;
using testing::ScanFrame;
using testing::Speck;

// Every synthetic frame is 240 by 360 pixels, and the tests read them row by row.
constexpr uint32_t kW = 240, kH = 360;

// With no crop and no change of orientation, output pixel x,y lines up with the photo at x,y. The
// base is taken from the same film type the frame was made from.
DevelopSettings SettingsFor(FilmType type) {
    DevelopSettings s;
    s.inversion.type = type;
    s.inversion.base = BaseOf(type);
    s.cleaning.dpi = 600;
    s.cropMm = 0;
    s.orientation = Orientation::AsScanned;
    return s;
}

double PhotoValue(FilmType type, uint32_t x, uint32_t y, uint32_t c) {
    // Black-and-white output is compared with the photo's luminance, and colour film with each
    // channel's light.
    return type == FilmType::BlackWhite ? PhotoLuminance(x, y, kW, kH) : PhotoLight(x, y, kW, kH, c);
}

struct Case {
    FilmType type;
    const char* name;
};
const Case kFilms[] = {{FilmType::Negative, "negative"}, {FilmType::Positive, "slide"}, {FilmType::BlackWhite, "bw"}};

TEST(Develop, EveryFilmComesOutAsThePhotoWithANeutralRisingWedge) {
    for (const Case& film : kFilms) {
        SCOPED_TRACE(film.name);
        const DevelopResult r = Develop(ScanFrame(film.type, kW, kH), SettingsFor(film.type));
        ASSERT_EQ(r.positive.width, kW);
        for (uint32_t c = 0; c < 3; ++c) {
            std::vector<double> out, photo, mirrored;
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x) {
                    out.push_back(r.positive.at(x, y, c));
                    photo.push_back(PhotoValue(film.type, x, y, c));
                    mirrored.push_back(PhotoValue(film.type, kW - 1 - x, y, c));
                }
            // Each channel must correlate at 0.97 or more with the photo, and better than with its
            // left-right mirror. That way a flipped result fails even when its tones are right.
            const double match = zrt::test::Correlation(out, photo);
            EXPECT_GE(match, 0.97) << "channel " << c;
            EXPECT_LT(zrt::test::Correlation(out, mirrored), match) << "channel " << c;
        }
        // The wedge: the middle of each step, every channel alike and each
        // step brighter than the one before.
        double previous = -1;
        for (int step = 0; step < 10; ++step) {
            double mean[3] = {};
            // The middle 40% of each 24-pixel step is sampled. For example, step 0 spans x from 7
            // to 16, since 0.3 × 24 = 7.2 and 0.7 × 24 = 16.8 are truncated. The rows run from 30
            // to 89.
            const uint32_t x0 = uint32_t((step + 0.3) * kW / 10), x1 = uint32_t((step + 0.7) * kW / 10);
            int n = 0;
            for (uint32_t y = kH / 12; y < kH / 4; ++y)
                for (uint32_t x = x0; x < x1; ++x, ++n)
                    for (uint32_t c = 0; c < 3; ++c) mean[c] += r.positive.at(x, y, c);
            for (double& m : mean) m /= n;
            const auto [lo, hi] = std::minmax_element(mean, mean + 3);
            // The channels may differ by 3% of the brightest mean plus 0.002 of full scale, about
            // 131 counts.
            EXPECT_LE(*hi - *lo, 0.03 * *hi + 0.002 * 65535) << "step " << step;
            EXPECT_GT(mean[1], previous) << "step " << step;
            previous = mean[1];
        }
    }
}

TEST(Develop, SpecksAreFilledFromTheirSurroundingsAndNothingElseChanges) {
    // Each speck is given as x, y and radius.
    const std::vector<Speck> specks = {{60, 200, 3.5}, {150, 260, 5}, {200, 80, 2.2}, {30, 330, 4}};
    for (const Case& film : kFilms) {
        SCOPED_TRACE(film.name);
        const DevelopSettings settings = SettingsFor(film.type);
        const Image16 dusty = ScanFrame(film.type, kW, kH, specks);
        DevelopSettings plain = settings;
        // The same dusty frame developed without cleaning is the reference. Every pixel outside
        // the mask must match it exactly.
        plain.clean = false;
        const DevelopResult cleaned = Develop(dusty, settings);
        const DevelopResult untouched = Develop(dusty, plain);
        const std::vector<uint8_t> mask = DefectMask(dusty, settings.cleaning);
        // No mask is used for black-and-white: cleaning is off and the output is identical to the
        // uncleaned one.
        if (film.type == FilmType::BlackWhite) {
            // Silver shows the picture in the infrared: nothing is cleaned.
            EXPECT_FALSE(cleaned.cleaned);
            EXPECT_EQ(cleaned.positive.samples, untouched.positive.samples);
            continue;
        }
        ASSERT_TRUE(cleaned.cleaned);
        // The same frame without dust, developed at the same levels, is
        // what the photo looks like there.
        DevelopSettings fixed = plain;
        // Fixing the levels to those the cleaned run chose makes the clean frame comparable sample
        // for sample.
        fixed.levels = cleaned.levels;
        const Image16 truth = Develop(ScanFrame(film.type, kW, kH), fixed).positive;
        size_t masked = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const bool marked = mask[size_t(y) * kW + x];
                masked += marked;
                for (uint32_t c = 0; c < 3; ++c) {
                    if (marked) {
                        // A masked pixel may differ from the dust-free frame by 3% of full scale,
                        // about 1966 counts.
                        EXPECT_NEAR(cleaned.positive.at(x, y, c), truth.at(x, y, c), 0.03 * 65535)
                            << x << "," << y << " channel " << c;
                    } else {
                        ASSERT_EQ(cleaned.positive.at(x, y, c), untouched.positive.at(x, y, c)) << x << "," << y;
                    }
                }
            }
        // Every speck and its partly covered rim lie in the mask.
        for (const Speck& s : specks)
            for (int dy = -int(s.radius) - 1; dy <= int(s.radius) + 1; ++dy)
                for (int dx = -int(s.radius) - 1; dx <= int(s.radius) + 1; ++dx)
                    if (std::hypot(dx, dy) <= s.radius + 0.8) {
                        // The loops cover a square one pixel beyond the radius and keep points
                        // within radius + 0.8. For radius 3.5, dx and dy run from -4 to 4.
                        EXPECT_TRUE(mask[size_t(s.y + dy) * kW + size_t(s.x + dx)]) << s.x + dx << "," << s.y + dy;
                    }
        // 240 × 360 / 50 = 1728 pixels, so the mask must cover less than 2% of the frame.
        EXPECT_LT(masked, size_t(kW) * kH / 50) << "the mask keeps to the specks";
    }
}

TEST(ColourNoise, QuietensTheWeakLayerKeepsEdgesOfLightnessAndLeavesDefectsOut) {
    // A dense negative's highlight: red and green well lit, blue a few
    // hundred counts with noise; a sharp lightness edge down the middle,
    // and one defect pixel of a different colour.
    constexpr uint32_t kW = 64, kH = 48;
    Image16 scan(kW, kH, 4);
    uint64_t seed = 12345;
    const auto noise = [&] {
        // A fixed seed makes the noise the same on every run. Bits from 33 up, taken mod 2001 and
        // shifted by 1000, give an integer from -1000 to 1000.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(seed >> 33) % 2001 - 1000) / 1000.0;  // -1 .. 1
    };
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const double edge = x < kW / 2 ? 1.0 : 2.0;
            scan.at(x, y, 0) = uint16_t(20000 * edge);
            scan.at(x, y, 1) = uint16_t(12000 * edge);
            // Blue is 300 left of the edge and 600 right of it, each varied by up to 30%.
            scan.at(x, y, 2) = uint16_t(std::lround(300 * edge * (1 + 0.3 * noise())));
            scan.at(x, y, 3) = 50000;
        }
    std::vector<uint8_t> mask(size_t(kW) * kH, 0);
    const uint32_t dx = 10, dy = 20;
    // Its green of 60000 and red of 100 are far from any neighbour. That makes any leak into a
    // neighbour easy to see.
    scan.at(dx, dy, 0) = 100, scan.at(dx, dy, 1) = 60000, scan.at(dx, dy, 2) = 5;
    mask[size_t(dy) * kW + dx] = 1;
    const Image16 quiet = SmoothColourNoise(scan, mask, 2);

    // Gives the standard deviation of log10 blue over rows 4 to 43 and the given columns, skipping
    // the defect. Columns 4 to 27 stay clear of the border and of the edge at 32.
    const auto spread = [](const Image16& image, uint32_t x0, uint32_t x1) {
        double sum = 0, squares = 0, n = 0;
        for (uint32_t y = 4; y < kH - 4; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                if (x == dx && y == dy) continue;
                const double v = std::log10(image.at(x, y, 2));
                sum += v, squares += v * v, n += 1;
            }
        return std::sqrt(squares / n - (sum / n) * (sum / n));
    };
    EXPECT_LT(spread(quiet, 4, kW / 2 - 4), spread(scan, 4, kW / 2 - 4) / 3) << "blue's noise is smoothed";
    // The lightness edge stays sharp: the columns beside it keep their levels.
    for (uint32_t c = 0; c < 2; ++c) {
        // Columns 31 and 32 lie on either side of the edge, and red and green there must stay
        // within 6% of the scan.
        EXPECT_NEAR(quiet.at(kW / 2 - 1, 30, c), scan.at(kW / 2 - 1, 30, c), 0.06 * scan.at(kW / 2 - 1, 30, c));
        EXPECT_NEAR(quiet.at(kW / 2, 30, c), scan.at(kW / 2, 30, c), 0.06 * scan.at(kW / 2, 30, c));
    }
    // The defect keeps its value and gives its colour to no neighbour.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(quiet.at(dx, dy, c), scan.at(dx, dy, c));
    // The right-hand neighbour keeps its own green and red within 6%, rather than moving toward
    // the defect's 60000 and 100.
    EXPECT_NEAR(quiet.at(dx + 1, dy, 1), 12000, 0.06 * 12000);
    EXPECT_NEAR(quiet.at(dx + 1, dy, 0), 20000, 0.06 * 20000);
    for (uint32_t y = 0; y < kH; ++y) EXPECT_EQ(quiet.at(5, y, 3), 50000) << "the infrared stays";
}

TEST(Develop, UsersPointsReplaceTheAutomaticOnes) {
    DevelopSettings s = SettingsFor(FilmType::Negative);
    const Image16 scan = ScanFrame(FilmType::Negative, kW, kH);
    const Levels automatic = Develop(scan, s).levels;
    // A white point at half the density range: the upper half of the tones clips.
    Levels narrow = automatic;
    // For each channel, the white point is moved halfway toward the black point.
    for (int c = 0; c < 3; ++c) narrow.white[c] = (automatic.black[c] + automatic.white[c]) / 2;
    s.levels = narrow;
    const DevelopResult r = Develop(scan, s);
    EXPECT_EQ(r.levels.white, narrow.white);
    // The brightest wedge step now clips to white, the darkest stays black.
    EXPECT_EQ(r.positive.at(kW - 5, kH / 6, 1), 65535);
    EXPECT_LT(r.positive.at(4, kH / 6, 1), 0.01 * 65535);
}

TEST(FilmBase, MeasuredBetweenFramesAndNeutralOnlyForSilver) {
    for (const Case& film : kFilms) {
        SCOPED_TRACE(film.name);
        // A preview column: three frames of 40 rows, 12 rows of base between.
        Image16 preview(30, 160, 3);
        std::vector<PixelRect> frames;
        for (int k = 0; k < 3; ++k) frames.push_back({2, 4 + 52 * k, 27, 43 + 52 * k});
        for (uint32_t y = 0; y < preview.height; ++y)
            for (uint32_t x = 0; x < preview.width; ++x) {
                bool inFrame = false;
                for (const PixelRect& f : frames) inFrame |= int(y) >= f.top && int(y) <= f.bottom;
                for (uint32_t c = 0; c < 3; ++c)
                    preview.at(x, y, c) = testing::Sample(testing::Transmission(film.type, inFrame ? 0.3 : -1, c));
            }
        const std::optional<FilmBase> base = MeasureBaseBetweenFrames(preview, frames);
        ASSERT_TRUE(base.has_value());
        // Each channel must be within one count of the base the film was made with. Only the
        // negative's base is not neutral.
        for (uint32_t c = 0; c < 3; ++c) EXPECT_NEAR(base->rgb[c], BaseOf(film.type).rgb[c], 1.0);
        EXPECT_EQ(base->neutral(), film.type != FilmType::Negative);
        EXPECT_FALSE(MeasureBaseBetweenFrames(preview, {frames[0]}).has_value()) << "one frame has no neighbour";
    }
}

TEST(Geometry, EachOrientationAndTheInsetCrop) {
    // 3 x 2 pixels numbered 0..5 row by row.
    Image16 in(3, 2, 1);
    std::iota(in.samples.begin(), in.samples.end(), uint16_t(0));
    const struct {
        Orientation o;
        uint32_t w, h;
        std::vector<uint16_t> samples;
    } cases[] = {
        {Orientation::AsScanned, 3, 2, {0, 1, 2, 3, 4, 5}},
        {Orientation::Transposed, 2, 3, {0, 3, 1, 4, 2, 5}},
        {Orientation::MirroredLeftRight, 3, 2, {2, 1, 0, 5, 4, 3}},
        {Orientation::RotatedLeft, 2, 3, {2, 5, 1, 4, 0, 3}},
        {Orientation::RotatedRight, 2, 3, {3, 0, 4, 1, 5, 2}},
    };
    // Transposed gives out(x, y) = in(y, x), so its first row is 0, 3. RotatedLeft puts the
    // input's right column, 2 and 5, on top.
    for (const auto& c : cases) {
        const Image16 out = Orient(in, c.o);
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(out.height, c.h);
        EXPECT_EQ(out.samples, c.samples) << int(c.o);
    }
    const Image16 frame(600, 900, 3);
    // 0.6 / 25.4 × 2400 ≈ 56.7, which rounds to 57. The crop takes that much from each side, so
    // the width becomes 600 − 114 = 486.
    const CropBox box = InsetCrop(frame, 0.6, 2400);  // 57 px
    EXPECT_EQ(box.x, 57u);
    EXPECT_EQ(box.width, 600u - 114);
    // A 20-pixel frame keeps its full width instead of being cropped.
    EXPECT_EQ(InsetCrop(Image16(20, 20, 3), 0.6, 2400).width, 20u) << "too small to crop: kept whole";
}

}  // namespace
}  // namespace zrt::develop
