/*
 * Converts scanner pixels into sRGB through an input ICC profile with Little CMS. forScan opens
 * the compiled-in profile or a file and, for one channel, keeps the profile's grey tone curve. For
 * three channels it builds a float transform to linear sRGB and, when the profile is curves and a
 * matrix alone, tables and a matrix read from that transform. apply takes the first path present:
 * grey curve, matrix-shaper tables, or the transform in blocks. Input codes are decoded to linear
 * light and results encoded through shared lookup tables built once.
 */
#include "imageio/input_colour.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

#include "imageio/tool_error.h"

namespace zrt::imageio {

// The shipped profile's bytes, compiled in by the build.
extern const unsigned char kShippedProfile[];
extern const unsigned kShippedProfileSize;

// A function-local static copies the compiled-in bytes on the first call; later calls return the
// same vector.
const std::vector<uint8_t>& ShippedScannerProfile() {
    static const std::vector<uint8_t> bytes(kShippedProfile, kShippedProfile + kShippedProfileSize);
    return bytes;
}

namespace {

// Deleter for profile handles; a null handle is skipped, so a Profile holding a failed open
// destructs without calling Little CMS.
struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(static_cast<cmsHPROFILE>(p));
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Reads the whole file as bytes; a path that cannot be opened throws, named as the --profile
// argument.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("--profile " + path + ": cannot open the file");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sRGB decoding curve: a straight segment up to 0.04045, then the 2.4 power; 0.5 decodes to
// about 0.214.
double SrgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The scanner's 8-bit values carry the sRGB curve of its gamma tables.
const std::array<float, 256>& DecodeTable() {
    // Built once on first use; entry i is the linear light of code i, so code 0 gives 0 and code
    // 255 gives 1.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = float(SrgbDecode(double(i) / 255.0));
        return t;
    }();
    return table;
}

// sRGB primaries and white with straight tone curves: the 16-bit output.
Profile LinearSrgb() {
    cmsCIExyY d65;
    // 6504 K gives the D65 white point that sRGB uses.
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    Profile p(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(linear);
    return p;
}

// The tables and matrix of a profile that is three tone curves and a
// matrix alone (Little CMS takes a LUT over them when there is one), or
// none. The matrix is read off a transform from the same profile with
// straight curves, column by column, and checked at a mixed colour: what
// comes after the curves must be linear for the tables to stand in.
std::optional<InputColour::MatrixShaper> ReadMatrixShaper(const std::vector<uint8_t>& bytes, cmsHPROFILE input,
                                                          cmsHPROFILE output, uint32_t inBits) {
    // Any A-to-B or D-to-B table would be used in place of the curves and matrix, so the presence
    // of one rules the table path out.
    const cmsTagSignature luts[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag,
                                    cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag};
    if (!cmsIsMatrixShaper(input) ||
        std::any_of(std::begin(luts), std::end(luts), [&](cmsTagSignature t) { return cmsIsTag(input, t); }))
        return std::nullopt;
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    InputColour::MatrixShaper shaper{};
    // One table entry per input code: 65536 for 16-bit input, taken as linear, and 256 for 8-bit,
    // each code decoded from sRGB first.
    const size_t codes = inBits == 16 ? 65536 : 256;
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(input, trcs[c]));
        if (curve == nullptr) return std::nullopt;
        shaper.curve[c].resize(codes);
        for (size_t k = 0; k < codes; ++k) {
            const float in = inBits == 16 ? float(k) / 65535.f : DecodeTable()[k];
            shaper.curve[c][k] = cmsEvalToneCurveFloat(curve, in);
        }
    }
    // A second copy from the same bytes gets straight curves, so a transform from it shows the
    // matrix alone; the original handle keeps its curves for the main transform.
    Profile straight(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    bool written = straight && linear;
    for (int c = 0; c < 3 && written; ++c) written = cmsWriteTag(straight.get(), trcs[c], linear);
    cmsFreeToneCurve(linear);
    if (!written) return std::nullopt;
    cmsHTRANSFORM probe = cmsCreateTransform(straight.get(), TYPE_RGB_FLT, output, TYPE_RGB_FLT,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (!probe) return std::nullopt;
    float unit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, column[3][3];
    // Each unit colour passes one input channel alone, so column[j] is what input channel j
    // contributes to the three outputs.
    cmsDoTransform(probe, unit, column, 3);
    float mixed[3] = {0.25f, 0.5f, 0.75f}, mixedOut[3];
    // The mixed colour (0.25, 0.5, 0.75) tests linearity: if matrix times it differs from the
    // transform's result by more than 1e-5 in any channel, the tables are not used.
    cmsDoTransform(probe, mixed, mixedOut, 1);
    cmsDeleteTransform(probe);
    for (int i = 0; i < 3; ++i) {
        double expected = 0;
        for (int j = 0; j < 3; ++j) {
            shaper.matrix[i][j] = column[j][i];
            expected += column[j][i] * double(mixed[j]);
        }
        if (std::abs(expected - double(mixedOut[i])) > 1e-5) return std::nullopt;
    }
    return shaper;
}

}  // namespace

InputColour::~InputColour() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

std::unique_ptr<InputColour> InputColour::forScan(const ColourChoice& choice, uint32_t channels, uint32_t inBits,
                                                  uint32_t outBits) {
    // Raw colour and every channel count other than 1 and 3 give null, e.g. a 4-channel scan.
    if (choice.raw || (channels != 3 && channels != 1)) return nullptr;
    const std::vector<uint8_t> bytes =
        choice.profileFile.empty() ? ShippedScannerProfile() : ReadFile(choice.profileFile);
    const std::string name = choice.profileFile.empty() ? "the shipped scanner profile" : choice.profileFile;
    Profile input(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    if (!input) throw ToolError("--profile " + name + ": not an ICC profile");
    // Link-class profiles are refused even when their data is RGB.
    if (cmsGetColorSpace(input.get()) != cmsSigRgbData || cmsGetDeviceClass(input.get()) == cmsSigLinkClass)
        throw ToolError("--profile " + name + ": not a profile of RGB input");
    // A grey scan needs no transform: the profile's grey tone curve does the whole conversion, and
    // fromProfile throws when it finds none.
    if (channels == 1)
        return std::unique_ptr<InputColour>(
            new InputColour(nullptr, GreyTone::fromProfile(input.get(), name), inBits, outBits));
    const Profile output = LinearSrgb();
    cmsHTRANSFORM transform = cmsCreateTransform(input.get(), TYPE_RGB_FLT, output.get(), TYPE_RGB_FLT,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (!transform) throw ToolError("--profile " + name + ": Little CMS cannot use it for input");
    std::unique_ptr<InputColour> colour(new InputColour(transform, std::nullopt, inBits, outBits));
    // The transform is kept even when tables are found; apply uses the tables when present and the
    // transform when ReadMatrixShaper gave none.
    colour->shaper_ = ReadMatrixShaper(bytes, input.get(), output.get(), inBits);
    return colour;
}

namespace {

// Low byte first, as the scanner delivers 16-bit samples.
uint16_t LittleEndian(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Linear light in 1/65535 steps to 8-bit sRGB.
const std::vector<uint8_t>& EncodeTable() {
    // Each of the 65536 linear levels maps to its rounded, clamped sRGB code: level 0 gives 0 and
    // level 65535 gives 255.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(65536);
        for (size_t i = 0; i < t.size(); ++i) {
            const double l = double(i) / 65535.0;
            const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            t[i] = uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
        }
        return t;
    }();
    return table;
}

// Linear light to a 16-bit level, rounded half up as lroundf would (the
// float product plus a half is exact in a double), without a call for
// every sample.
uint16_t OutputLevel(float light) {
    // Light is clamped to 0..1; a NaN fails `light > 0` and becomes 0. Example: 0.5 scales to
    // 32767.5, which rounds up to 32768.
    const float scaled = (light > 0.f ? std::min(light, 1.f) : 0.f) * 65535.f;
    return uint16_t(double(scaled) + 0.5);
}

// A level as a 16-bit little-endian sample, or as 8-bit sRGB.
template <bool kWideOut>
void StoreLevel(uint16_t level, uint8_t* out, size_t sample, const uint8_t* encode) {
    // Wide output stores two bytes per sample, low byte first; narrow output indexes the sRGB
    // encode table by the level.
    if constexpr (kWideOut) {
        out[2 * sample] = uint8_t(level);
        out[2 * sample + 1] = uint8_t(level >> 8);
    } else {
        out[sample] = encode[level];
    }
}

// The matrix-shaper conversion for one layout of input and output samples,
// chosen once for a whole block rather than at every sample.
template <bool kWideIn, bool kWideOut>
void MatrixShaperPixels(const InputColour::MatrixShaper& m, const uint8_t* in, uint8_t* out, size_t pixels) {
    // Per pixel, each channel's code looks up its linear light in its own table, then each output
    // channel is a matrix row times those three lights, clamped and stored; the bit depths are
    // template parameters so the loop has no branch on them.
    const float* curve[3] = {m.curve[0].data(), m.curve[1].data(), m.curve[2].data()};
    const uint8_t* encode = EncodeTable().data();
    for (size_t p = 0; p < pixels; ++p) {
        double light[3];
        for (int c = 0; c < 3; ++c) {
            const size_t sample = 3 * p + c;
            light[c] = curve[c][kWideIn ? LittleEndian(in + 2 * sample) : in[sample]];
        }
        for (int i = 0; i < 3; ++i) {
            const double mixed = m.matrix[i][0] * light[0] + m.matrix[i][1] * light[1] + m.matrix[i][2] * light[2];
            StoreLevel<kWideOut>(OutputLevel(float(mixed)), out, 3 * p + i, encode);
        }
    }
}

}  // namespace

float InputColour::inputLight(const uint8_t* in, size_t sample) const {
    // 16-bit input is taken as already linear and scaled to 0..1; 8-bit input is decoded from sRGB
    // through the table.
    return inBits_ == 16 ? float(LittleEndian(in + 2 * sample)) / 65535.f : DecodeTable()[in[sample]];
}

void InputColour::output(float light, uint8_t* out, size_t sample) const {
    const uint16_t level = OutputLevel(light);
    if (outBits_ == 16) {
        StoreLevel<true>(level, out, sample, nullptr);
    } else {
        StoreLevel<false>(level, out, sample, EncodeTable().data());
    }
}

void InputColour::applyGrey(const uint8_t* in, uint8_t* out, size_t pixels) const {
    // Grey pixels are one sample each, so pixel and sample indices coincide.
    for (size_t i = 0; i < pixels; ++i) output(grey_->luminance(inputLight(in, i)), out, i);
}

void InputColour::applyMatrixShaper(const uint8_t* in, uint8_t* out, size_t pixels) const {
    const MatrixShaper& m = *shaper_;
    // Four instantiations cover every pairing of 8- and 16-bit input and output.
    if (inBits_ == 16) {
        return outBits_ == 16 ? MatrixShaperPixels<true, true>(m, in, out, pixels)
                              : MatrixShaperPixels<true, false>(m, in, out, pixels);
    }
    return outBits_ == 16 ? MatrixShaperPixels<false, true>(m, in, out, pixels)
                          : MatrixShaperPixels<false, false>(m, in, out, pixels);
}

void InputColour::apply(const uint8_t* in, uint8_t* out, size_t pixels) {
    // Grey first, then the tables, then the general transform: the first that exists handles the
    // whole call.
    if (grey_) return applyGrey(in, out, pixels);
    if (shaper_) return applyMatrixShaper(in, out, pixels);
    // The general path converts 4096 pixels at a time in one reused float buffer: decode,
    // transform in place, encode. The last block may be short, e.g. 10000 pixels run as 4096, 4096
    // and 1808.
    constexpr size_t kBlock = 4096;
    light_.resize(kBlock * 3);
    for (size_t done = 0; done < pixels; done += kBlock) {
        const size_t n = std::min(kBlock, pixels - done);
        const size_t first = done * 3;
        for (size_t i = 0; i < n * 3; ++i) light_[i] = inputLight(in, first + i);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), light_.data(), light_.data(), cmsUInt32Number(n));
        for (size_t i = 0; i < n * 3; ++i) output(light_[i], out, first + i);
    }
}

}  // namespace zrt::imageio
