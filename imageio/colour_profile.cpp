/*
 * Builds what the scanner and the output files need for colour. A 65536-entry table encodes linear
 * 16-bit light with the sRGB curve, and an identity table keeps it linear. ICC profiles are made
 * with Little CMS: an RGB profile is chosen when the channel count is 3 or more, a grey one
 * otherwise, and either has the sRGB or the linear curve. IccProfile serialises the chosen profile
 * to bytes, and any library failure gives an empty vector.
 */
#include "imageio/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zrt::imageio {

double SrgbEncode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    // The sRGB encoding is piecewise: a straight line below 0.0031308, and a 1/2.4 power curve
    // above it.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

std::vector<uint16_t> SrgbEncodeTable() {
    std::vector<uint16_t> table(65536);
    for (uint32_t i = 0; i < table.size(); ++i) {
        // Clears the low byte and adds 128, the middle of the 256-wide bin. For example, i =
        // 0x1234 uses 0x1280 = 4736, so every i from 0x1200 to 0x12FF gets the same entry.
        const double middle = std::min(65535.0, (i & ~0xFFu) + 128.0) / 65535.0;
        table[i] = static_cast<uint16_t>(std::lround(SrgbEncode(middle) * 65535.0));
    }
    return table;
}

std::vector<uint16_t> IdentityTable() {
    std::vector<uint16_t> table(65536);
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i);
    return table;
}

namespace {

struct ProfileCloser {
    // cmsHPROFILE is a void pointer, so the owning pointer holds void and the deleter casts it
    // back.
    void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFree {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

// IEC 61966-2-1 as an ICC parametric curve of type 4.
Curve SrgbCurve() {
    // Type 4 is Y = (aX + b)^g for X ≥ d and cX below, with g = 2.4, a = 1/1.055, b = 0.055/1.055,
    // c = 1/12.92 and d = 0.04045. This is the sRGB decoding curve.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(nullptr, 4, params));
}

Curve LinearCurve() { return Curve(cmsBuildGamma(nullptr, 1.0)); }

void Describe(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu) return;
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

Profile Build(Encoding encoding, bool grey) {
    // Encoded colour uses the library's built-in sRGB profile, so the "Linear sRGB" label below
    // applies only to linear colour.
    if (!grey && encoding == Encoding::Srgb) return Profile(cmsCreate_sRGBProfile());
    const Curve curve = encoding == Encoding::Srgb ? SrgbCurve() : LinearCurve();
    if (!curve) return nullptr;
    cmsCIExyY d65;
    // D65, the white point of sRGB, from a colour temperature of 6504 K.
    cmsWhitePointFromTemp(&d65, 6504);
    Profile profile;
    if (grey) {
        profile.reset(cmsCreateGrayProfile(&d65, curve.get()));
    } else {
        // The sRGB red, green and blue chromaticities; each channel uses the same tone curve.
        const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
        cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
        profile.reset(cmsCreateRGBProfile(&d65, &primaries, curves));
    }
    if (profile)
        Describe(profile.get(),
                 grey ? (encoding == Encoding::Srgb ? "Grey, sRGB curve" : "Grey, linear") : "Linear sRGB");
    return profile;
}

}  // namespace

std::vector<uint8_t> IccProfile(Encoding encoding, uint32_t channels) {
    // One or two channels give a grey profile.
    const Profile profile = Build(encoding, channels < 3);
    if (!profile) return {};
    cmsUInt32Number size = 0;
    // Two passes: a null buffer first returns only the size, and the second call writes the bytes.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace zrt::imageio
