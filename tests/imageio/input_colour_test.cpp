// Colour scans through input profiles: whatever way the conversion takes,
// each sample is the one the Little CMS float transform gives, to within
// one 16-bit step, for the shipped profile, a matrix-shaper of gamma
// curves, and a profile whose table Little CMS prefers to its matrix.
#include "imageio/input_colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/imageio/square_then_srgb_matrix.h"

namespace zrt::imageio {
namespace {

// Deleter that lets a unique_ptr<void> close a Little CMS profile handle when it goes out of
// scope.
struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Builds a matrix-shaper with D65 white, primaries a little off sRGB's and a gamma for each
// channel, so the three channels answer the same light differently. The three curves are freed
// here once the profile has been built.
Profile GammaProfile(double red, double green, double blue) {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.66, 0.32, 1.0}, {0.28, 0.62, 1.0}, {0.14, 0.07, 1.0}};
    cmsToneCurve* curves[3] = {cmsBuildGamma(nullptr, red), cmsBuildGamma(nullptr, green),
                               cmsBuildGamma(nullptr, blue)};
    Profile p(cmsCreateRGBProfile(&d65, &primaries, curves));
    for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
    return p;
}

// Straight curves and a matrix in its tags, and a table that squares every
// channel first: Little CMS converts through the table.
Profile TablePreferred() {
    // Every channel has gamma 1, so the tags' curves and matrix alone would leave light linear;
    // squared output shows that the table was used.
    Profile p = GammaProfile(1.0, 1.0, 1.0);
    cmsPipeline* lut = SquareThenSrgbMatrix();
    // Curves, matrix, curves: a shape the profile's table can be saved in.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p.get(), cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return p;
}

// Asks for the size with a null buffer first, then saves into a buffer of that size.
std::vector<uint8_t> Bytes(const Profile& p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p.get(), nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p.get(), bytes.data(), &size);
    return bytes;
}

// Builds the output profile from sRGB primaries, D65 white and gamma 1 curves, so reference
// samples are linear light. One curve fills all three slots and is freed once.
Profile LinearSrgb() {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    Profile p(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(linear);
    return p;
}

// 16-bit linear output of the plain float transform.
std::vector<uint16_t> Reference(const std::vector<uint8_t>& profile, const std::vector<float>& light) {
    // Opens the same bytes that the code under test reads from disk, so both sides convert through
    // one profile.
    Profile input(cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size())));
    Profile output = LinearSrgb();
    cmsHTRANSFORM t = cmsCreateTransform(input.get(), TYPE_RGB_FLT, output.get(), TYPE_RGB_FLT,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<float> converted(light.size());
    cmsDoTransform(t, light.data(), converted.data(), cmsUInt32Number(light.size() / 3));
    cmsDeleteTransform(t);
    std::vector<uint16_t> levels;
    // Each value is clamped to 0..1 and rounded to 16 bits: 0.5 becomes 32767.5, which rounds to
    // 32768.
    for (float v : converted) levels.push_back(uint16_t(std::lround(std::clamp(v, 0.f, 1.f) * 65535.f)));
    return levels;
}

TEST(InputColour, EverySampleIsTheFloatTransformsToWithinOneStep) {
    const std::string dir = ::testing::TempDir();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } profiles[] = {{"shipped", ShippedScannerProfile()},
                    {"gamma 1.8 / 2.2 / 2.6", Bytes(GammaProfile(1.8, 2.2, 2.6))},
                    {"table preferred", Bytes(TablePreferred())}};
    // The seed is fixed, so each run draws the same codes.
    std::mt19937 random(5617);
    for (const auto& p : profiles) {
        const std::string path = dir + "/input_colour_test.icc";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
        for (uint32_t inBits : {8u, 16u}) {
            SCOPED_TRACE(::testing::Message() << p.name << ", " << inBits << "-bit input");
            std::unique_ptr<InputColour> colour;
            ASSERT_NO_THROW(colour = InputColour::forScan({false, path}, 3, inBits, 16));
            ASSERT_NE(colour, nullptr);
            const uint32_t top = inBits == 16 ? 65535 : 255;
            // Each three codes make one pixel: black, white, full red, then a pixel one to three
            // codes above black.
            std::vector<uint32_t> codes = {0, 0, 0, top, top, top, top, 0, 0, 1, 2, 3};
            // Adds 20000 random pixels spread over the whole code range.
            for (int k = 0; k < 3 * 20000; ++k) codes.push_back(random() % (top + 1));
            std::vector<uint8_t> in;
            std::vector<float> light;
            for (uint32_t c : codes) {
                // 16-bit input is stored low byte first and taken as linear light, the code over
                // 65535.
                if (inBits == 16) {
                    in.push_back(uint8_t(c));
                    in.push_back(uint8_t(c >> 8));
                    light.push_back(float(c) / 65535.f);
                } else {
                    // 8-bit input is taken as sRGB-encoded: code 10 gives 0.0392, which is under
                    // 0.04045, so its light is 0.0392 / 12.92 ≈ 0.00304.
                    in.push_back(uint8_t(c));
                    const double v = c / 255.0;
                    light.push_back(float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)));
                }
            }
            // Each output sample takes two bytes, read back low byte first below.
            std::vector<uint8_t> out(2 * codes.size());
            colour->apply(in.data(), out.data(), codes.size() / 3);
            const std::vector<uint16_t> expected = Reference(p.bytes, light);
            int worst = 0;
            for (size_t i = 0; i < codes.size(); ++i) {
                const int got = out[2 * i] | (out[2 * i + 1] << 8);
                worst = std::max(worst, std::abs(got - int(expected[i])));
            }
            // Over every sample of every pixel, the largest difference from the reference may be
            // one 16-bit step.
            EXPECT_LE(worst, 1);
        }
        // The one file path is reused for each profile; the file is removed after both input
        // depths have run.
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace zrt::imageio
