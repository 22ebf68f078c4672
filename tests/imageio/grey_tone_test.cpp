// The tone curve of grey scans, read from input profiles of known response:
// a matrix-shaper run backwards, a profile that works one way only, and
// one whose green gives no grey.
#include "imageio/grey_tone.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

#include "imageio/tool_error.h"
#include "tests/imageio/square_then_srgb_matrix.h"

namespace zrt::imageio {
namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

const cmsCIExyYTRIPLE kSrgbPrimaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};

// sRGB primaries; the channels answer light with gammas of their own, so a
// grey reads differently in each and green alone tells its luminance.
Profile MatrixShaper(cmsToneCurve* green) {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsToneCurve* red = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* blue = cmsBuildGamma(nullptr, 3.0);
    cmsToneCurve* curves[3] = {red, green, blue};
    Profile p(cmsCreateRGBProfile(&d65, &kSrgbPrimaries, curves));
    cmsFreeToneCurve(red);
    cmsFreeToneCurve(blue);
    cmsFreeToneCurve(green);
    return p;
}

// An input profile with a table from the scanner to XYZ and none back:
// gamma 2 in every channel, then the sRGB matrix adapted to D50.
Profile OneWay() {
    Profile p(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(p.get(), 4.3);
    cmsSetDeviceClass(p.get(), cmsSigInputClass);
    cmsSetColorSpace(p.get(), cmsSigRgbData);
    cmsSetPCS(p.get(), cmsSigXYZData);
    cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* lut = SquareThenSrgbMatrix();
    cmsWriteTag(p.get(), cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return p;
}

TEST(GreyTone, GivesTheLuminanceOfTheGreyEachGreenValueBelongsTo) {
    const struct {
        const char* name;
        Profile profile;
    } cases[] = {{"matrix-shaper, green gamma 2", MatrixShaper(cmsBuildGamma(nullptr, 2.0))},
                 {"one way only, gamma 2", OneWay()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.profile, nullptr);
        const GreyTone tone = GreyTone::fromProfile(c.profile.get(), c.name);
        for (float green : {0.05f, 0.2f, 0.5f, 0.8f, 1.0f})
            EXPECT_NEAR(tone.luminance(green), green * green, 0.002 + 0.01 * green * green) << "green " << green;
        EXPECT_EQ(tone.luminance(0.f), 0.f);
    }
}

TEST(GreyTone, AProfileWithoutAGreyScaleIsRefused) {
    const std::vector<uint16_t> flat(256, 30000);
    const Profile p = MatrixShaper(cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(flat.size()), flat.data()));
    ASSERT_NE(p, nullptr);
    try {
        GreyTone::fromProfile(p.get(), "flat.icc");
        FAIL() << "a flat green made a grey scale";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("flat.icc"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zrt::imageio
