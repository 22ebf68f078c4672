#include "imageio/grey_tone.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "imageio/tool_error.h"

namespace zrt::imageio {
namespace {

constexpr size_t kNeutrals = 1024;    // greys sampled from black to white
constexpr size_t kTableSteps = 4096;  // green values of the finished curve

double LuminanceOfLightness(double l) {
    const double f = (l + 16.0) / 116.0;
    constexpr double kEdge = 6.0 / 29.0;
    return f > kEdge ? f * f * f : 3.0 * kEdge * kEdge * (f - 4.0 / 29.0);
}

struct Neutral {
    double green;
    double luminance;
};

// One neutral for each of kNeutrals + 1 even steps from 0 to 1, `sample`
// running the profile from CIELAB (`fromLab`) or to it; none when Little
// CMS cannot run it that way.
template <class Sample>
std::vector<Neutral> Neutrals(cmsHPROFILE input, bool fromLab, Sample sample) {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform = fromLab ? cmsCreateTransform(lab, TYPE_Lab_DBL, input, TYPE_RGB_DBL,
                                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                                      : cmsCreateTransform(input, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    if (!transform) return {};
    std::vector<Neutral> neutrals;
    for (size_t k = 0; k <= kNeutrals; ++k) neutrals.push_back(sample(transform, double(k) / kNeutrals));
    cmsDeleteTransform(transform);
    return neutrals;
}

// The green value of each neutral grey from black to white: the profile run
// backwards from CIELAB with a* = b* = 0.
std::vector<Neutral> NeutralsBackwards(cmsHPROFILE input) {
    return Neutrals(input, true, [](cmsHTRANSFORM back, double step) {
        const cmsCIELab grey{100.0 * step, 0, 0};
        double rgb[3] = {};
        cmsDoTransform(back, &grey, rgb, 1);
        return Neutral{rgb[1], LuminanceOfLightness(grey.L)};
    });
}

// A profile that works one way only (tables from the scanner to the
// connection space and none back): the lightness of equal red, green and
// blue, which a calibrated scanner reads a grey as, nearly.
std::vector<Neutral> NeutralsForwards(cmsHPROFILE input) {
    return Neutrals(input, false, [](cmsHTRANSFORM forth, double v) {
        const double rgb[3] = {v, v, v};
        cmsCIELab out{};
        cmsDoTransform(forth, rgb, &out, 1);
        return Neutral{v, LuminanceOfLightness(out.L)};
    });
}

}  // namespace

GreyTone GreyTone::fromProfile(void* profile, const std::string& name) {
    auto input = static_cast<cmsHPROFILE>(profile);
    std::vector<Neutral> neutrals = NeutralsBackwards(input);
    if (neutrals.empty()) neutrals = NeutralsForwards(input);
    // Keep the greys whose green rises: a curve has one luminance a value.
    std::vector<Neutral> rising;
    for (const Neutral& n : neutrals) {
        if (!std::isfinite(n.green) || !std::isfinite(n.luminance)) continue;
        if (rising.empty() || n.green > rising.back().green + 1e-7) rising.push_back(n);
    }
    if (rising.size() < 16 || rising.back().green - rising.front().green < 0.05)
        throw ToolError("--profile " + name + ": it gives no grey scale for grey scans");

    // Beyond the profile's white (the scanner keeps headroom over it) the
    // curve goes on at the slope of its top tenth.
    const Neutral& top = rising.back();
    const Neutral& below = rising[rising.size() - 1 - rising.size() / 10];
    const double slope = (top.luminance - below.luminance) / (top.green - below.green);
    std::vector<float> table(kTableSteps + 1);
    auto next = rising.begin();
    for (size_t i = 0; i <= kTableSteps; ++i) {
        const double g = double(i) / kTableSteps;
        double y;
        if (g <= rising.front().green) {
            y = rising.front().luminance;
        } else if (g >= top.green) {
            y = top.luminance + (g - top.green) * slope;
        } else {
            while ((next + 1)->green < g) ++next;
            const Neutral& a = *next;
            const Neutral& b = *(next + 1);
            y = a.luminance + (g - a.green) / (b.green - a.green) * (b.luminance - a.luminance);
        }
        table[i] = float(std::max(0.0, y));
    }
    return GreyTone(std::move(table));
}

float GreyTone::luminance(float green) const {
    const float at = std::clamp(green, 0.f, 1.f) * float(kTableSteps);
    const size_t i = std::min(size_t(at), kTableSteps - 1);
    const float frac = at - float(i);
    return table_[i] + frac * (table_[i + 1] - table_[i]);
}

}  // namespace zrt::imageio
