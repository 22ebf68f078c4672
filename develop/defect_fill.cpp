#include "develop/defect_fill.h"

#include <algorithm>
#include <cmath>

namespace zrt::develop {

FillGeometry FillGeometryFor(const CleanSettings& settings) {
    FillGeometry g;
    g.search = uint32_t(std::max(3L, std::lround(settings.fillMm * settings.dpi / 25.4)));
    g.cell = std::max(2u, g.search / 3);
    return g;
}

FillCells::FillCells(const Band<uint16_t>& picture, const Band<uint8_t>& mask, uint32_t pictureHeight,
                     const FillGeometry& geometry)
    : geometry_(geometry) {
    const uint32_t c = geometry.cell, end = picture.top + picture.rows;
    firstCellRow_ = (picture.top + c - 1) / c;
    uint32_t last = end / c;  // cells before it lie whole in the band
    if (end == pictureHeight && end % c != 0) ++last;
    cellRows_ = last > firstCellRow_ ? last - firstCellRow_ : 0;
    cellColumns_ = (picture.width + c - 1) / c;
    sums_.assign(size_t(cellRows_) * cellColumns_ * 5, 0.0);
    counts_.assign(size_t(cellRows_) * cellColumns_, 0);
    for (uint32_t j = 0; j < cellRows_; ++j) {
        const uint32_t y0 = (firstCellRow_ + j) * c, y1 = std::min(y0 + c, end);
        for (uint32_t y = y0; y < y1; ++y) {
            const uint16_t* p = picture.row(y);
            const uint8_t* m = mask.row(y);
            for (uint32_t x = 0; x < picture.width; ++x) {
                if (m[x]) continue;
                const size_t cell = size_t(j) * cellColumns_ + x / c;
                ++counts_[cell];
                double* sums = &sums_[cell * 5];
                for (uint32_t k = 0; k < 3; ++k) sums[k] += p[size_t(x) * 3 + k];
                sums[3] += x, sums[4] += y;
            }
        }
    }
}

bool FillCells::mean(uint32_t x, uint32_t y, double (&rgb)[3]) const {
    const double c = geometry_.cell;
    const double gx = (x + 0.5) / c - 0.5, gy = (y + 0.5) / c - 0.5;
    // The narrowest tent over the cells' centres that holds a cell's worth
    // of clean pixels: one or two at the far side of a defect would pull
    // the mean towards that side.
    for (uint32_t h = 1; h <= FillGeometry::kWidestTent; ++h) {
        const int64_t i0 = std::max<int64_t>(0, int64_t(std::floor(gx - h)) + 1);
        const int64_t i1 = std::min<int64_t>(cellColumns_ - 1, int64_t(std::ceil(gx + h)) - 1);
        const int64_t j0 = std::max<int64_t>(firstCellRow_, int64_t(std::floor(gy - h)) + 1);
        const int64_t j1 = std::min<int64_t>(int64_t(firstCellRow_) + cellRows_ - 1, int64_t(std::ceil(gy + h)) - 1);
        // A plane through the cells' clean pixels, weighted by the tent:
        // across a defect on a slope the fill follows the slope.
        double m[3][3] = {}, rhs[3][3] = {};  // normal equations in (1, dx, dy)
        for (int64_t j = j0; j <= j1; ++j) {
            const double wy = 1 - std::fabs(double(j) - gy) / h;
            for (int64_t i = i0; i <= i1; ++i) {
                const double w = wy * (1 - std::fabs(double(i) - gx) / h);
                const size_t cell = size_t(j - firstCellRow_) * cellColumns_ + size_t(i);
                const uint32_t n = counts_[cell];
                if (w <= 0 || n == 0) continue;
                const double* sums = &sums_[cell * 5];
                const double f[3] = {1, sums[3] / n - x, sums[4] / n - y};
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b) m[a][b] += w * n * f[a] * f[b];
                    for (int k = 0; k < 3; ++k) rhs[k][a] += w * f[a] * sums[k];
                }
            }
        }
        const double weightedCount = m[0][0];
        if (weightedCount >= c * c || (h == FillGeometry::kWidestTent && weightedCount > 0)) {
            const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            // Cells all on one line, or too few, give no plane: their mean serves.
            const bool plane = std::fabs(det) > 1e-6 * std::pow(weightedCount, 3) * c * c * c * c;
            for (int k = 0; k < 3; ++k) {
                if (!plane) {
                    rgb[k] = rhs[k][0] / weightedCount;
                    continue;
                }
                const double* r = rhs[k];
                // The plane's value at (x, y): its intercept, by Cramer's rule.
                rgb[k] = (r[0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (r[1] * m[2][2] - m[1][2] * r[2]) +
                          m[0][2] * (r[1] * m[2][1] - m[1][1] * r[2])) /
                         det;
            }
            return true;
        }
    }
    return false;
}

void FillDefects(Band<uint16_t>& picture, const Band<uint8_t>& mask, const FillCells& cells,
                 const FillGeometry& geometry, uint32_t y0, uint32_t y1) {
    const int64_t width = picture.width, top = picture.top, bottom = int64_t(picture.top) + picture.rows;
    const auto clean = [&](int64_t x, int64_t y) {
        return x >= 0 && x < width && y >= top && y < bottom && !mask.row(uint32_t(y))[x];
    };
    const int64_t search = geometry.search;
    struct Grain {
        double rgb[3] = {};
        double spread = 0;  // of the neighbourhood's lightness
    };
    const auto grainAt = [&](int64_t qx, int64_t qy, Grain& g) {
        if (!clean(qx, qy)) return false;
        double sum[3] = {}, lo = 1e9, hi = -1e9;
        int n = 0;
        for (int64_t dy = -2; dy <= 2; ++dy)
            for (int64_t dx = -2; dx <= 2; ++dx) {
                if (!clean(qx + dx, qy + dy)) continue;
                const uint16_t* v = picture.row(uint32_t(qy + dy)) + size_t(qx + dx) * 3;
                for (int k = 0; k < 3; ++k) sum[k] += v[k];
                const double light = double(v[0]) + v[1] + v[2];
                lo = std::min(lo, light), hi = std::max(hi, light);
                ++n;
            }
        const uint16_t* v = picture.row(uint32_t(qy)) + size_t(qx) * 3;
        for (int k = 0; k < 3; ++k) g.rgb[k] = v[k] - sum[k] / n;
        g.spread = hi - lo;
        return true;
    };
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* m = mask.row(y);
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (!m[x]) continue;
            double here[3];
            if (!cells.mean(x, y, here)) continue;  // too far inside a large defect: left as it is
            // The nearest clean pixel, ring by ring; a ring d away holds
            // nothing nearer than d.
            int64_t ex = -1, ey = -1, best = INT64_MAX;
            for (int64_t d = 1; d <= search && d * d <= best; ++d)
                for (int64_t dy = -d; dy <= d; ++dy) {
                    const int64_t step = std::abs(dy) == d ? 1 : 2 * d;
                    for (int64_t dx = -d; dx <= d; dx += step) {
                        const int64_t dist = dx * dx + dy * dy;
                        if (dist < best && clean(x + dx, y + dy)) best = dist, ex = x + dx, ey = y + dy;
                    }
                }
            uint16_t* out = picture.row(y) + size_t(x) * 3;
            if (ex < 0) {
                for (int k = 0; k < 3; ++k) out[k] = uint16_t(std::lround(std::clamp(here[k], 0.0, 65535.0)));
                continue;
            }
            // The grain: a clean pixel less the mean of the clean pixels
            // around it. The pixel mirrored across the nearest clean one
            // continues the texture; where it lies on an edge of the picture
            // (its neighbourhood spreads far more), the nearest clean pixel
            // serves instead, so that no edge is copied into the fill.
            Grain mirrored, nearest;
            const bool mirror = grainAt(2 * ex - x, 2 * ey - y, mirrored);
            grainAt(ex, ey, nearest);
            const Grain& g = mirror && mirrored.spread <= 2 * nearest.spread + 2 ? mirrored : nearest;
            for (int k = 0; k < 3; ++k) out[k] = uint16_t(std::lround(std::clamp(here[k] + g.rgb[k], 0.0, 65535.0)));
        }
    }
}

}  // namespace zrt::develop
