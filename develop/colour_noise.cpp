#include "develop/colour_noise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zrt::develop {

namespace {

// The lightness is kept near 0 in the filter's sums, where floats hold
// its small variations best.
constexpr float kLightCentre = 2.4f;

// The lightness variance (log10 units squared) below which a window counts
// as flat: the grain of the best-lit channels stays below it, a real edge
// in the picture rises far above.
constexpr double kFlatVariance = 0.012 * 0.012;

const std::vector<float>& LogTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (size_t v = 0; v < t.size(); ++v) t[v] = float(std::log10(double(std::max<size_t>(v, 1))));
        return t;
    }();
    return table;
}

constexpr double kPowFrom = -1.0, kPowTo = 5.0;
constexpr double kPowSteps = 4096;  // per decade

const std::vector<double>& PowTable() {
    static const std::vector<double> table = [] {
        std::vector<double> t(size_t((kPowTo - kPowFrom) * kPowSteps) + 2);
        for (size_t i = 0; i < t.size(); ++i) t[i] = std::pow(10.0, kPowFrom + double(i) / kPowSteps);
        return t;
    }();
    return table;
}

// Sums over (2r + 1) pixels square of a plane padded by r zeros on every
// side, at every unpadded position; the sums are added in one fixed order,
// so a pixel's sum is the same whichever tile it lies in.
void BoxSums(std::vector<float>& plane, std::vector<float>& tmp, uint32_t pw, uint32_t ph, uint32_t r) {
    tmp.assign(plane.size(), 0.f);
    const size_t n = 2 * size_t(r) + 1, span = pw - 2 * size_t(r);
    for (size_t y = 0; y < ph; ++y) {
        const float* __restrict in = &plane[y * pw];
        float* __restrict o = &tmp[y * pw + r];
        for (size_t k = 0; k < n; ++k)
            for (size_t x = 0; x < span; ++x) o[x] += in[x + k];
    }
    std::fill(plane.begin(), plane.end(), 0.f);
    for (size_t y = r; y + r < ph; ++y) {
        float* __restrict o = &plane[y * pw];
        for (size_t k = 0; k < n; ++k) {
            const float* __restrict in = &tmp[(y - r + k) * pw];
            for (size_t x = 0; x < pw; ++x) o[x] += in[x];
        }
    }
}

}  // namespace

uint16_t TransmissionOfLog(float d) {
    const std::vector<double>& t = PowTable();
    const double at = (std::clamp(double(d), kPowFrom, kPowTo) - kPowFrom) * kPowSteps;
    const size_t i = size_t(at);
    const double v = t[i] + (t[i + 1] - t[i]) * (at - double(i));
    return uint16_t(std::min(65535.0, std::floor(v + 0.5)));
}

void SmoothColourNoise(const Band<uint16_t>& scan, const Band<uint8_t>& mask, uint32_t radius, uint32_t x0, uint32_t x1,
                       uint32_t y0, uint32_t y1, Band<uint16_t>& out) {
    const std::vector<float>& logs = LogTable();
    const uint32_t r = radius, ch = scan.channels;
    const uint32_t ex0 = x0 >= 2 * r ? x0 - 2 * r : 0, ex1 = std::min(scan.width, x1 + 2 * r);
    const uint32_t ey0 = std::max(scan.top, y0 >= 2 * r ? y0 - 2 * r : 0);
    const uint32_t ey1 = std::min(scan.top + scan.rows, y1 + 2 * r);
    const uint32_t pw = ex1 - ex0 + 2 * r, ph = ey1 - ey0 + 2 * r;
    const size_t planeSize = size_t(pw) * ph;
    const auto at = [&](uint32_t x, uint32_t y) { return size_t(y - ey0 + r) * pw + (x - ex0 + r); };
    const auto marked = [&](uint32_t x, uint32_t y) { return mask.rows > 0 && mask.row(y)[x] != 0; };

    // Per pixel: its weight (0 for defects), lightness, and the products
    // the window's straight-line fit needs.
    enum { W, L, LL, P0, P1, P2, LP0, LP1, LP2, kPlanes };
    thread_local std::array<std::vector<float>, kPlanes> planes;
    thread_local std::vector<float> light, tmp;
    for (auto& p : planes) p.assign(planeSize, 0.f);
    light.assign(planeSize, 0.f);
    for (uint32_t y = ey0; y < ey1; ++y) {
        const uint16_t* p = scan.row(y) + size_t(ex0) * ch;
        for (uint32_t x = ex0; x < ex1; ++x, p += ch) {
            // Weights follow each channel's signal: its noise in density
            // falls as the counts rise.
            float sum = 0, weights = 0;
            for (uint32_t c = 0; c < 3; ++c) {
                const float w = float(p[c]) * float(p[c]) + 1.f;
                sum += w * logs[p[c]];
                weights += w;
            }
            const float l = sum / weights - kLightCentre;
            const size_t i = at(x, y);
            light[i] = l;
            if (marked(x, y)) continue;
            planes[W][i] = 1.f;
            planes[L][i] = l;
            planes[LL][i] = l * l;
            for (uint32_t c = 0; c < 3; ++c) {
                const float d = logs[p[c]] - kLightCentre - l;
                planes[P0 + c][i] = d;
                planes[LP0 + c][i] = l * d;
            }
        }
    }
    for (auto& p : planes) BoxSums(p, tmp, pw, ph, r);

    // Each window's fit, kept only for the windows whose sums the tile
    // holds whole: those centred within r of the rows and columns wanted.
    const uint32_t fx0 = x0 >= r ? x0 - r : 0, fx1 = std::min(scan.width, x1 + r);
    const uint32_t fy0 = std::max(ey0, y0 >= r ? y0 - r : 0), fy1 = std::min(ey1, y1 + r);
    enum { V, A0, A1, A2, B0, B1, B2, kFits };
    thread_local std::array<std::vector<float>, kFits> fits;
    for (auto& f : fits) f.assign(planeSize, 0.f);
    for (uint32_t y = fy0; y < fy1; ++y)
        for (uint32_t x = fx0; x < fx1; ++x) {
            const size_t i = at(x, y);
            const double n = planes[W][i];
            if (n <= 0) continue;
            const double ml = planes[L][i] / n;
            const double var = std::max(0.0, planes[LL][i] / n - ml * ml);
            fits[V][i] = 1.f;
            for (uint32_t c = 0; c < 3; ++c) {
                const double mp = planes[P0 + c][i] / n;
                const double a = (planes[LP0 + c][i] / n - ml * mp) / (var + kFlatVariance);
                fits[A0 + c][i] = float(a);
                fits[B0 + c][i] = float(mp - a * ml);
            }
        }
    for (auto& f : fits) BoxSums(f, tmp, pw, ph, r);

    for (uint32_t y = y0; y < y1; ++y) {
        const uint16_t* p = scan.row(y) + size_t(x0) * ch;
        uint16_t* o = out.row(y) + size_t(x0) * 3;
        for (uint32_t x = x0; x < x1; ++x, p += ch, o += 3) {
            const size_t i = at(x, y);
            const float n = fits[V][i];
            if (marked(x, y) || n <= 0) {
                // A defect, and a pixel with no clean neighbour, keep their own value.
                std::copy_n(p, 3, o);
                continue;
            }
            const float l = light[i];
            for (uint32_t c = 0; c < 3; ++c) {
                const float d = (fits[A0 + c][i] * l + fits[B0 + c][i]) / n;
                o[c] = TransmissionOfLog(l + d + kLightCentre);
            }
        }
    }
}

Image16 SmoothColourNoise(const Image16& scan, const std::vector<uint8_t>& mask, uint32_t radius) {
    Image16 out = scan;
    if (radius == 0 || scan.channels < 3 || scan.pixels() == 0) return out;
    Band<uint16_t> in;
    in.reset(0, scan.height, scan.width, scan.channels);
    in.samples = scan.samples;
    Band<uint8_t> marks;
    if (!mask.empty()) {
        marks.reset(0, scan.height, scan.width, 1);
        marks.samples = mask;
    }
    Band<uint16_t> rgb;
    rgb.reset(0, scan.height, scan.width, 3);
    constexpr uint32_t kTile = 256;  // columns at a time: the planes stay small
    for (uint32_t x = 0; x < scan.width; x += kTile)
        SmoothColourNoise(in, marks, radius, x, std::min(scan.width, x + kTile), 0, scan.height, rgb);
    for (size_t i = 0; i < scan.pixels(); ++i) std::copy_n(&rgb.samples[i * 3], 3, &out.samples[i * scan.channels]);
    return out;
}

}  // namespace zrt::develop
