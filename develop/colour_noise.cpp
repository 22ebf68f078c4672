#include "develop/colour_noise.h"

#include "develop/colour_noise_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zrt::develop {

namespace {

// The colour variance (log10 units squared, summed over the channels) that
// counts as quiet: below it two quadrants' differences are noise.
constexpr float kQuietSpread = 1e-6f;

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

// Sums over the (r + 1) pixels square whose top left corner is each
// position, of a plane padded by r zeros on every side; the sums are added
// in one fixed order, so a pixel's sum is the same whichever tile it lies in.
void QuadrantSums(std::vector<float>& plane, std::vector<float>& tmp, uint32_t pw, uint32_t ph, uint32_t r) {
    tmp.assign(plane.size(), 0.f);
    const size_t n = size_t(r) + 1, span = pw - r;
    for (size_t y = 0; y < ph; ++y) kernels::SumAlong(&plane[y * pw], &tmp[y * pw], span, n);
    std::fill(plane.begin(), plane.end(), 0.f);
    for (size_t y = 0; y + r < ph; ++y) kernels::SumAcross(&tmp[y * pw], pw, &plane[y * pw], pw, n);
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
                       uint32_t y0, uint32_t y1, Band<uint16_t>& out, const Inverter* inverter) {
    const std::vector<float>& logs = LogTable();
    // Quadrants of (2 radius + 1) pixels square, each with the pixel in a corner.
    const uint32_t r = 2 * radius, ch = scan.channels;
    const uint32_t ex0 = x0 >= r ? x0 - r : 0, ex1 = std::min(scan.width, x1 + r);
    const uint32_t ey0 = std::max(scan.top, y0 >= r ? y0 - r : 0);
    const uint32_t ey1 = std::min(scan.top + scan.rows, y1 + r);
    // Planes padded by r on every side: the quadrants' sums never leave them.
    const uint32_t pw = ex1 - ex0 + 2 * r, ph = ey1 - ey0 + 2 * r;
    const size_t planeSize = size_t(pw) * ph;
    const auto at = [&](uint32_t x, uint32_t y) { return size_t(y - ey0 + r) * pw + (x - ex0 + r); };
    const auto marked = [&](uint32_t x, uint32_t y) { return mask.rows > 0 && mask.row(y)[x] != 0; };

    // Per pixel: its weight (0 for defects), each channel's colour (its
    // difference from the lightness) and that squared.
    enum { W, P0, P1, P2, Q0, Q1, Q2, kPlanes };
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
            const float l = sum / weights;
            const size_t i = at(x, y);
            light[i] = l;
            if (marked(x, y)) continue;
            planes[W][i] = 1.f;
            for (uint32_t c = 0; c < 3; ++c) {
                const float d = logs[p[c]] - l;
                planes[P0 + c][i] = d;
                planes[Q0 + c][i] = d * d;
            }
        }
    }
    for (auto& p : planes) QuadrantSums(p, tmp, pw, ph, r);

    // The four quadrants that hold the pixel in a corner, each weighted by
    // how little its colour varies against the quietest one: on flat ground
    // or a slope they weigh alike, and their mean is the pixel's own
    // neighbourhood; a quadrant reaching across an edge varies far more
    // and drops out, so the colour never bleeds over the edge.
    const ptrdiff_t shifts[4] = {0, -ptrdiff_t(r), -ptrdiff_t(r) * pw, -ptrdiff_t(r) * pw - ptrdiff_t(r)};
    const kernels::QuadrantPlanes sums{planes[W].data(),
                                       {planes[P0].data(), planes[P1].data(), planes[P2].data()},
                                       {planes[Q0].data(), planes[Q1].data(), planes[Q2].data()}};
    const size_t count = x1 - x0;
    thread_local std::vector<float> rowColour, rowWeights;
    rowColour.resize(3 * count);
    rowWeights.resize(count);
    float* const colour[3] = {rowColour.data(), rowColour.data() + count, rowColour.data() + 2 * count};
    for (uint32_t y = y0; y < y1; ++y) {
        const size_t first = at(x0, y);
        kernels::QuadrantColours(sums, shifts, first, count, &light[first], kQuietSpread, colour, rowWeights.data());
        const uint16_t* p = scan.row(y) + size_t(x0) * ch;
        uint16_t* o = out.row(y) + size_t(x0) * 3;
        for (size_t x = 0; x < count; ++x, p += ch, o += 3) {
            if (marked(x0 + uint32_t(x), y) || rowWeights[x] == 0) {
                // A defect, and a pixel with no clean neighbour, keep their own value.
                if (inverter) {
                    inverter->apply(p, ch, o, 1);
                } else {
                    std::copy_n(p, 3, o);
                }
                continue;
            }
            for (uint32_t c = 0; c < 3; ++c)
                o[c] = inverter ? inverter->fromLog(c, colour[c][x]) : TransmissionOfLog(colour[c][x]);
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
