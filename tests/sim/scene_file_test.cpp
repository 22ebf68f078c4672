// Scene files: every format, depth and layout reads back to its samples
// and resolution; what cannot be read fails the open with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "sim/scene.h"
#include "sim/scene_loader.h"
#include "tests/platform/test_environment.h"
#include "tests/sim/wire.h"
#include "tests/support/scene_writer.h"

namespace zrt::sim::test {
namespace {

using zrt::test::ScratchDir;

// Builds a 5 by 3 image whose samples differ in both bytes, so a reader that drops or swaps a
// byte, or mixes up channels, shows in the comparison; both axes get the same resolution.
Image Pattern(int channels, double dpi) {
    Image image;
    image.width = 5;
    image.height = 3;
    image.channels = channels;
    image.dpiX = image.dpiY = dpi;
    // Each value is i*4099 + 0x1234 wrapped to 16 bits: i=0 gives 4660, i=1 gives 8759, and i=44,
    // the last of 45 with three channels, gives 185016 − 131072 = 53944.
    for (int i = 0; i < 5 * 3 * channels; ++i) image.samples.push_back(uint16_t(i * 4099 + 0x1234));
    return image;
}

TEST(SimSceneFile, EveryFormatDepthAndLayoutReadsBack) {
    ScratchDir dir;
    struct Format {
        const char* name;
        // Takes the path, the image and the sample depth to store, 8 or 16.
        bool (*write)(const std::string&, const Image&, int);
        bool tagged;  // carries its resolution
    };
    // PNM is always tested, and PNG and TIFF join only when the build defines their macros; PNM
    // stores no resolution, so it is not tagged.
    std::vector<Format> formats = {{"pnm", zrt::test::WritePnm, false}};
#if defined(ZRT_SIM_HAVE_PNG)
    formats.push_back({"png", zrt::test::WritePng, true});
#endif
#if defined(ZRT_SIM_HAVE_TIFF)
    formats.push_back({"tiff", zrt::test::WriteTiff, true});
#endif
    for (const Format& format : formats)
        for (int bits : {8, 16})
            for (int channels : {1, 3}) {
                SCOPED_TRACE(std::string(format.name) + " " + std::to_string(bits) + " bits, " +
                             std::to_string(channels) + " channels");
                const Image written = Pattern(channels, 400);
                const std::string path = dir.file(std::string("scene.") + format.name);
                ASSERT_TRUE(format.write(path, written, bits));
                Image read;
                std::string error;
                // 250 is the resolution the loader falls back to when the file holds none.
                ASSERT_TRUE(LoadSceneFile(path, 250, read, error)) << error;
                EXPECT_EQ(read.width, 5);
                EXPECT_EQ(read.height, 3);
                EXPECT_EQ(read.channels, channels);
                // Tagged formats must give back the 400 dpi they were written with; PNM gets the
                // 250 passed to the loader.
                EXPECT_NEAR(read.dpiX, format.tagged ? 400 : 250, 0.05);
                EXPECT_NEAR(read.dpiY, format.tagged ? 400 : 250, 0.05);
                ASSERT_EQ(read.samples.size(), written.samples.size());
                for (size_t i = 0; i < read.samples.size(); ++i) {
                    const uint16_t expected =
                        bits == 16 ? written.samples[i] : uint16_t((written.samples[i] >> 8) * 257);
                    ASSERT_EQ(read.samples[i], expected) << "sample " << i;
                }
            }
}

// A minimal ICC profile of a grey colour space holding one tone curve tag,
// kTRC, of the given type and body (big-endian, as ICC is).
std::vector<uint8_t> IccWithCurve(const std::string& type, const std::vector<uint8_t>& body) {
    // 128 bytes of header, a 4-byte tag count and one 12-byte tag entry make the 144 bytes that
    // come before the tag data.
    std::vector<uint8_t> icc(144, 0);
    // Copies a four-character signature to a byte offset, without a terminator.
    const auto put = [&](size_t at, const char* text) { std::memcpy(&icc[at], text, 4); };
    icc[8] = 2, icc[9] = 0x10;  // version 2.1
    // Device class, colour space and connection space sit at 12, 16 and 20, and the file signature
    // at 36.
    put(12, "mntr");
    put(16, "GRAY");
    put(20, "XYZ ");
    put(36, "acsp");
    const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    std::memcpy(&icc[68], d50, sizeof d50);
    icc[131] = 1;  // one tag
    put(132, "kTRC");
    // The tag entry holds its offset at 136 and its size at 140, both big-endian, so only their
    // low bytes are set; a tag over 255 bytes would not fit.
    icc[139] = 144;  // at offset 144
    // The tag size counts the 4-byte type, 4 reserved bytes and the body: a 4-byte curv body gives
    // 16.
    icc[143] = uint8_t(8 + body.size());
    for (char ch : type) icc.push_back(uint8_t(ch));
    for (int i = 0; i < 4; ++i) icc.push_back(0);
    for (uint8_t b : body) icc.push_back(b);
    while (icc.size() % 4) icc.push_back(0);
    // The profile size goes big-endian in bytes 0 to 3, of which only the low two are set: the
    // identity curv profile is 144 + 16 = 160.
    icc[2] = uint8_t(icc.size() >> 8), icc[3] = uint8_t(icc.size());
    return icc;
}

TEST(SimSceneFile, AProfileIsLinearOnlyWhenItsCurvesAreStraight) {
    const struct {
        const char* name;
        std::vector<uint8_t> icc;
        bool linear;
    } cases[] = {
        {"curv identity", IccWithCurve("curv", {0, 0, 0, 0}), true},
        {"curv gamma 1.0", IccWithCurve("curv", {0, 0, 0, 1, 1, 0}), true},
        {"curv gamma 2.2", IccWithCurve("curv", {0, 0, 0, 1, 2, 0x33}), false},
        {"curv straight table", IccWithCurve("curv", {0, 0, 0, 3, 0, 0, 0x80, 0, 0xFF, 0xFF}), true},
        {"curv bent table", IccWithCurve("curv", {0, 0, 0, 3, 0, 0, 0x40, 0, 0xFF, 0xFF}), false},
        {"para gamma 1.0", IccWithCurve("para", {0, 0, 0, 0, 0, 1, 0, 0}), true},
        {"para sRGB", IccWithCurve("para", {0, 3, 0,    0,    0, 2, 0x66, 0x66, 0, 0, 0xF2, 0xA7,
                                            0, 0, 0x0D, 0x59, 0, 0, 0x13, 0xD0, 0, 0, 0x0A, 0x5B}),
         false},
        {"curve cut short", IccWithCurve("curv", {0, 0, 0, 9, 0}), false},
        {"no signature", std::vector<uint8_t>(200, 0), false},
    };
    // The profile is judged by its bytes alone: "curve cut short" promises nine table entries but
    // carries one byte, "no signature" has no header fields, and both must come back not linear.
    for (const auto& c : cases) EXPECT_EQ(IccProfileIsLinear(c.icc.data(), c.icc.size()), c.linear) << c.name;
}

// Files without colour information hold sRGB; a file that says linear is
// linear; the model gets linear light either way.
TEST(SimSceneFile, SamplesAreDecodedFromSrgbUnlessTheFileSaysLinear) {
    ScratchDir dir;
    Image grey;
    grey.width = grey.height = 2;
    grey.channels = 1;
    // 128 * 257 = 32896, the 16-bit form of 8-bit 128, so a linear file reads back 128/255.
    grey.samples.assign(4, uint16_t(128 * 257));  // sRGB 128: linear 0.2158
    const std::vector<uint8_t> linearIcc = IccWithCurve("curv", {0, 0, 0, 0});
    struct Case {
        std::string name;
        std::function<bool(const std::string&)> write;
        bool linear;
    };
    std::vector<Case> cases = {
        {"plain.pgm", [&](const std::string& p) { return zrt::test::WritePnm(p, grey, 8); }, false}};
#if defined(ZRT_SIM_HAVE_PNG)
    // A PNG with neither gamma nor profile counts as sRGB.
    cases.push_back({"plain.png", [&](const std::string& p) { return zrt::test::WritePng(p, grey, 8); }, false});
    cases.push_back({"gamma1.png",
                     [&](const std::string& p) {
                         // A stored gamma of 1.0 marks the file linear; 1/2.2 below keeps the sRGB
                         // decode.
                         return zrt::test::WritePngWith(p, grey, 8, {1.0, {}});
                     },
                     true});
    cases.push_back({"gamma045.png",
                     [&](const std::string& p) {
                         return zrt::test::WritePngWith(p, grey, 8, {1 / 2.2, {}});
                     },
                     false});
#endif
#if defined(ZRT_SIM_HAVE_TIFF)
    cases.push_back({"plain.tif", [&](const std::string& p) { return zrt::test::WriteTiff(p, grey, 8); }, false});
    cases.push_back({"linear-icc.tif",
                     [&](const std::string& p) {
                         // A TIFF carrying the identity-curve profile built above is reported
                         // linear.
                         return zrt::test::WriteTiffWith(p, grey, 8, {0, linearIcc});
                     },
                     true});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write(dir.file(c.name)));
        Image read;
        std::string error;
        ASSERT_TRUE(LoadSceneFile(dir.file(c.name), 300, read, error)) << error;
        // Loading only reports the flag; the samples are converted in a separate step.
        EXPECT_EQ(read.linear, c.linear);
        // DecodeToLinear must leave a linear image as it is, 32896/65535 = 0.50196, and turn sRGB
        // 128 into about 0.2158.
        DecodeToLinear(read);
        EXPECT_NEAR(read.samples[0] / 65535.0, c.linear ? 128 / 255.0 : 0.2158, 0.0005);
    }
}

TEST(SimSceneFile, WhatCannotBeReadFailsTheOpenWithAReason) {
    ScratchDir dir;
    auto put = [&](const std::string& name, const std::string& bytes) {
        // Writes the bytes as given, in binary, and returns the path so a case can use it
        // directly.
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    };
    struct Case {
        std::string path, reason;
    };
    // Each case pairs a bad file with a phrase the error must hold: a P5 header promising 16 bytes
    // with 5 present, a width of 0, a maxval of 70000 past 16 bits, a 65535-square image, and PNG
    // and TIFF headers cut off early; strings holding zero bytes take explicit lengths, or they
    // would stop at the first one.
    const Case cases[] = {
        {dir.file("missing.png"), "cannot open"},
        {put("notes.txt", "just some text\n"), "not a binary PNM, PNG or TIFF"},
        {put("short.pgm", "P5\n4 4\n255\n" + std::string(5, '\x80')), "ends early"},
        {put("zero.pgm", "P5\n0 4\n255\n"), "damaged PNM header"},
        {put("deep.pgm", "P5\n1 1\n70000\n\x01\x02"), "damaged PNM header"},
        {put("huge.ppm", "P6\n65535 65535\n255\n"), "too large"},
        {put("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)), "PNG"},
        {put("cut.tif", std::string("II*\0\x08\0\0\0\x01\0", 10)), "TIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Image image;
        std::string error;
        EXPECT_FALSE(LoadSceneFile(c.path, 300, image, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;

        // The same file given to the scanner must fail connect, with a message naming the path.
        SimOptions options;
        options.sceneFile = c.path;
        auto model = std::make_shared<VirtualScanner>(options);
        std::string why;
        EXPECT_FALSE(model->connect(why));
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
    }
}

TEST(SimSceneFile, LandsAtTheOriginWithTheLidBeyondIt) {
    ScratchDir dir;
    Image black;  // one inch of black at 300 dpi
    black.width = black.height = 300;
    black.channels = 1;
    black.samples.assign(300 * 300, 0);
    ASSERT_TRUE(zrt::test::WritePnm(dir.file("page.pgm"), black, 8));
    SimOptions options;
    options.sceneFile = dir.file("page.pgm");
    Wire wire(options);
    ASSERT_TRUE(wire.opened);
    // The captured rows cut through the middle of the one-inch image.
    wire.model->setCarriageSteps(kGlassOriginSteps + 600);  // half an inch down
    Job j;
    j.hold = true;
    j.rows = 3;
    std::vector<uint8_t> data;
    ASSERT_TRUE(wire.capture(j, data));
    // With the default job's 600 dpi mode, samples 300 and 900 lie half an inch and an inch and a
    // half along the row, either side of the image's right edge.
    EXPECT_LT(Sample(data, j, 1, 300), 6000u) << "inside the black image";
    EXPECT_GT(Sample(data, j, 1, 900), 30000u) << "past its right edge: the lid";
}

}  // namespace
}  // namespace zrt::sim::test

namespace zrt::sim::test {
namespace {

// A photo on the film goes through the film model: a negative darkens where
// the photo is bright and keeps its orange mask, a slide follows the photo,
// black-and-white silver shows in the infrared as well; dyes pass infrared.
// A negative (colour or silver) keeps a mid grey near 0.7 above its base
// and a white near 1.1, with a gamma near 0.6, as real negative film does;
// a steeper curve put every light tone near Dmax, and frames of high-key
// pictures looked like unexposed black film. A slide stays steep.
TEST(SimFilmScene, NegativesAreFlatAndKeepLightTonesOffTheShoulder) {
    // Each film gives its base and maximum density, contrast and speed, then the bounds its curve
    // must meet.
    const struct {
        const char* film;
        double dmin, dmax, contrast, speed;
        double greyLow, greyHigh, whiteMax, gammaLow, gammaHigh;
    } cases[] = {
        {"colour negative", kNegativeDmin[1], kNegativeDmax[1], kNegativeContrast, kNegativeLogSpeed, 0.5, 0.9, 1.3,
         0.45, 0.8},
        {"silver negative", kSilverDmin, kSilverDmax, kNegativeContrast, kNegativeLogSpeed, 0.5, 0.9, 1.3, 0.45, 0.8},
        {"slide", kSlideDmin, kSlideDmax, kContrast, kLogSpeed, 0.5, 3.0, 3.0, 1.2, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.film);
        // Density above the film base for a given amount of light.
        const auto above = [&](double light) {
            return FilmDensity(light, c.dmin, c.dmax, c.contrast, c.speed) - c.dmin;
        };
        EXPECT_GT(above(0.18), c.greyLow);
        EXPECT_LT(above(0.18), c.greyHigh);
        // A white of 0.9 must stay under 1.3 above the base for negatives.
        EXPECT_LT(above(0.9), c.whiteMax);
        // Slope of density over log exposure across a factor of four (log10 4 ≈ 0.602): 0.36 of
        // density over that span gives about 0.6, inside the negative bounds of 0.45 to 0.8.
        const double gamma = (above(0.18) - above(0.045)) / std::log10(4.0);
        EXPECT_GT(gamma, c.gammaLow);
        EXPECT_LT(gamma, c.gammaHigh);
    }
}

TEST(SimFilmScene, ThePhotoIsDevelopedAsTheFilmKindDevelopsIt) {
    ScratchDir dir;
    Image photo;  // portrait: the top half dark, the bottom half bright
    photo.width = 2;
    photo.height = 4;
    photo.channels = 1;
    // 3277 and 52428 are about 5% and 80% of 65535; rows 0 and 1 are dark, rows 2 and 3 bright.
    photo.samples = {3277, 3277, 3277, 3277, 52428, 52428, 52428, 52428};
    // Written at 16 bits, so the loader gets the values unrounded.
    ASSERT_TRUE(zrt::test::WritePnm(dir.file("photo.pgm"), photo, 16));
    struct Case {
        FilmKind kind;
        bool brightPassesMore;  // in red, green and blue
        bool infraredShowsImage;
    };
    // Negatives, colour or silver, pass more light where the photo is dark and a slide where it is
    // bright; only silver shows the picture in the infrared.
    const Case cases[] = {
        {FilmKind::Negative, false, false}, {FilmKind::Positive, true, false}, {FilmKind::BlackWhite, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        SimOptions options;
        options.film = c.kind;
        options.filmScene = dir.file("photo.pgm");
        VirtualScanner model(options);
        std::string error;
        ASSERT_TRUE(model.connect(error)) << error;
        // Samples frame 2 across its middle, at a quarter and three quarters of its height, the
        // centres of the photo's two halves.
        const Rect4800& f = model.filmStrip().frames[2];
        const double x = (f.left + f.right) / 2;
        const double dark = f.top + 0.25 * (f.bottom - f.top), bright = f.top + 0.75 * (f.bottom - f.top);
        auto at = [&](double y, int channel) {
            // The film motor position that centres the lamp band on y, computed as the infrared
            // dust test does.
            const double steps = (y - kLampBandTopAtHome - kLampBandHeight / 2) * kFilmStepsPerInch / 4800;
            // Averaged over a few cells, past the grain.
            double sum = 0;
            // Sums 64 cells along a diagonal, one unit apart on both axes.
            for (int k = 0; k < 64; ++k) sum += model.scene().transmission(x + k, y + k, channel, steps);
            return sum / 64;
        };
        for (int channel = 0; channel < 3; ++channel) {
            // The 1.5 ratio is checked both ways, so each channel must differ clearly in the
            // expected direction; two near-equal readings fail.
            EXPECT_EQ(at(bright, channel) > 1.5 * at(dark, channel), c.brightPassesMore) << "channel " << channel;
            EXPECT_EQ(at(dark, channel) > 1.5 * at(bright, channel), !c.brightPassesMore) << "channel " << channel;
        }
        if (c.kind == FilmKind::Negative) {
            // Where the photo is dark the negative is thin and its mask shows: red passes more
            // than green, and green more than blue.
            EXPECT_GT(at(dark, 0), at(dark, 1)) << "the orange mask";
            EXPECT_GT(at(dark, 1), at(dark, 2)) << "the orange mask";
        }
        // Channel 3 is infrared: dyes pass it in both halves, so the ratio stays near 1, while
        // silver is denser where the photo is bright.
        const double irRatio = at(dark, 3) / at(bright, 3);
        EXPECT_EQ(irRatio > 1.5, c.infraredShowsImage) << irRatio;
        model.disconnect();
    }

    // A film scene that cannot be read fails connect, with the option name and path in the error.
    SimOptions missing;
    missing.filmScene = dir.file("nowhere.png");
    VirtualScanner model(missing);
    std::string error;
    EXPECT_FALSE(model.connect(error));
    EXPECT_NE(error.find("film_scene " + dir.file("nowhere.png")), std::string::npos) << error;
}

}  // namespace
}  // namespace zrt::sim::test
