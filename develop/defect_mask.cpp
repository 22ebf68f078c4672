/*
 * Builds a frame-wide infrared baseline and marks defects band by band. An InfraredBaseline is
 * built from the scan size and settings. add() must be given every scan row, in any order, since
 * each cell keeps a maximum. finish() must follow before limit() or highest() are read.
 * MarkDefects then tests a band's infrared against the interpolated limit, putting raw defects in
 * a private buffer. It grows each raw defect by a disc into the shared mask, writing only the
 * columns [x0, x1) it was given.
 */
#include "develop/defect_mask.h"

#include <algorithm>
#include <cmath>

namespace zrt::develop {

namespace {

// Millimetres to pixels at `dpi`, rounded and at least 1: 1 mm at 2540 dpi gives 100.
uint32_t Pixels(double mm, uint32_t dpi) { return uint32_t(std::max(1L, std::lround(mm * dpi / 25.4))); }

// Each cell becomes the maximum (or the mean) of the cells within `r` along
// one axis; cells beyond the grid repeat its edge.
void SpreadAxis(std::vector<float>& grid, uint32_t w, uint32_t h, uint32_t r, bool alongRows, bool mean) {
    // The copy is read so that each cell's window sees the values from before this pass, not cells
    // this pass has already rewritten.
    const std::vector<float> in = grid;
    const uint32_t n = alongRows ? w : h, lines = alongRows ? h : w;
    for (uint32_t line = 0; line < lines; ++line)
        for (uint32_t i = 0; i < n; ++i) {
            float acc = mean ? 0.f : in[alongRows ? size_t(line) * w + i : size_t(i) * w + line];
            for (int64_t k = int64_t(i) - r; k <= int64_t(i) + r; ++k) {
                // Clamping repeats the edge cell: with r = 2 at i = 0, the cells at k = -2 and -1
                // both read cell 0, so in the mean cell 0 counts three times and the divisor stays
                // 2r + 1.
                const uint32_t j = uint32_t(std::clamp<int64_t>(k, 0, n - 1));
                const float v = in[alongRows ? size_t(line) * w + j : size_t(j) * w + line];
                acc = mean ? acc + v : std::max(acc, v);
            }
            grid[alongRows ? size_t(line) * w + i : size_t(i) * w + line] = mean ? acc / float(2 * r + 1) : acc;
        }
}

}  // namespace

InfraredBaseline::InfraredBaseline(uint32_t scanWidth, uint32_t scanHeight, const CleanSettings& settings)
    : width_(scanWidth), height_(scanHeight), threshold_(settings.threshold) {
    // A few cells across the baseline's distance: fine enough to follow
    // the film, coarse enough to cost nothing beside the frame.
    const uint32_t span = Pixels(settings.baselineMm, settings.dpi);
    // An eighth of the span per cell, and the spread half the span in cells: a span of 80 pixels
    // gives cells of 10 and a spread of 4.
    cell_ = std::max(1u, span / 8);
    spread_ = uint32_t(std::lround(double(span) / 2 / cell_));
    // Rounded up, so a partial cell at the right or bottom edge still exists.
    gridW_ = std::max(1u, (width_ + cell_ - 1) / cell_);
    gridH_ = std::max(1u, (height_ + cell_ - 1) / cell_);
    grid_.assign(size_t(gridW_) * gridH_, 0.f);
}

void InfraredBaseline::add(uint32_t y, uint32_t rows, const uint16_t* rgbi) {
    for (uint32_t j = 0; j < rows; ++j) {
        float* cells = &grid_[size_t((y + j) / cell_) * gridW_];
        // The fourth of four samples per pixel is the infrared.
        const uint16_t* p = rgbi + size_t(j) * width_ * 4 + 3;
        for (uint32_t x = 0; x < width_; ++x, p += 4) cells[x / cell_] = std::max(cells[x / cell_], float(*p));
    }
}

void InfraredBaseline::finish() {
    // The brightest infrared nearby (a speck is dark, so it drops out),
    // smoothed so that the film's own slow changes stay in.
    SpreadAxis(grid_, gridW_, gridH_, spread_, true, false);
    SpreadAxis(grid_, gridW_, gridH_, spread_, false, false);
    SpreadAxis(grid_, gridW_, gridH_, spread_, true, true);
    SpreadAxis(grid_, gridW_, gridH_, spread_, false, true);
    // Cells of zero infrared are raised to 1, so every limit is positive.
    for (float& v : grid_) v = float(threshold_ * std::max(v, 1.f));
    // limit() interpolates between cells, so it never exceeds this value; MarkDefects relies on
    // that to skip pixels.
    highest_ = *std::max_element(grid_.begin(), grid_.end());
}

float InfraredBaseline::limit(uint32_t sx, uint32_t sy) const {
    // Cell centres lie at (i + 0.5) cells; beyond the outer centres the clamp holds the edge
    // value.
    const float gx = std::clamp((float(sx) + 0.5f) / float(cell_) - 0.5f, 0.f, float(gridW_ - 1));
    const float gy = std::clamp((float(sy) + 0.5f) / float(cell_) - 0.5f, 0.f, float(gridH_ - 1));
    const uint32_t x0 = uint32_t(gx), y0 = uint32_t(gy);
    const uint32_t x1 = std::min(x0 + 1, gridW_ - 1), y1 = std::min(y0 + 1, gridH_ - 1);
    const float fx = gx - float(x0), fy = gy - float(y0);
    const float* a = &grid_[size_t(y0) * gridW_];
    const float* b = &grid_[size_t(y1) * gridW_];
    const float top = a[x0] + (a[x1] - a[x0]) * fx, bottom = b[x0] + (b[x1] - b[x0]) * fx;
    return top + (bottom - top) * fy;
}

uint32_t GrowRadius(const CleanSettings& settings) {
    return uint32_t(std::max(0L, std::lround(settings.growMm * settings.dpi / 25.4)));
}

void MarkDefects(const Band<uint16_t>& scan, const InfraredBaseline& baseline, const Placement& placement,
                 uint32_t scanWidth, uint32_t scanHeight, uint32_t grow, uint32_t x0, uint32_t x1,
                 Band<uint8_t>& mask) {
    const uint32_t width = mask.width;
    const int64_t g = grow;
    // The raw region reaches `grow` beyond the columns and mask rows, so a defect just outside
    // them still grows into them; rows stop where `scan` ends.
    const uint32_t rx0 = uint32_t(std::max<int64_t>(0, int64_t(x0) - g));
    const uint32_t rx1 = uint32_t(std::min<int64_t>(width, int64_t(x1) + g));
    const uint32_t ry0 = uint32_t(std::max<int64_t>(scan.top, int64_t(mask.top) - g));
    const uint32_t ry1 = uint32_t(std::min<int64_t>(int64_t(scan.top) + scan.rows, int64_t(mask.top) + mask.rows + g));
    if (rx0 >= rx1 || ry0 >= ry1) return;
    const uint32_t rw = rx1 - rx0;
    std::vector<uint8_t> raw(size_t(rw) * (ry1 - ry0), 0);
    bool any = false;
    const float highest = baseline.highest();
    for (uint32_t y = ry0; y < ry1; ++y) {
        const uint16_t* p = scan.row(y) + size_t(rx0) * scan.channels + 3;
        uint8_t* out = &raw[size_t(y - ry0) * rw];
        for (uint32_t x = rx0; x < rx1; ++x, p += scan.channels) {
            if (float(*p) >= highest) continue;
            // The picture pixel's place in the scan, where the baseline lies.
            const uint32_t u = placement.transpose ? y : x, v = placement.transpose ? x : y;
            const uint32_t sx = placement.flipX ? scanWidth - 1 - u : u;
            const uint32_t sy = placement.flipY ? scanHeight - 1 - v : v;
            if (float(*p) < baseline.limit(sx, sy)) out[x - rx0] = 1, any = true;
        }
    }
    if (!any) return;
    std::vector<uint32_t> half(size_t(g) + 1);  // the disc's half width at each row offset
    // The +g widens the disc towards radius g + 0.5. With g = 2 the half widths are 2, 2, 1 for dy
    // = 0, 1, 2, where g² - dy² alone would give 2, 1, 0.
    for (int64_t dy = 0; dy <= g; ++dy) half[size_t(dy)] = uint32_t(std::sqrt(double(g * g + g - dy * dy)));
    const auto rawAt = [&](int64_t x, int64_t y) {
        return x >= rx0 && x < rx1 && y >= ry0 && y < ry1 && raw[size_t(y - ry0) * rw + size_t(x - rx0)];
    };
    const int64_t my0 = mask.top, my1 = int64_t(mask.top) + mask.rows;
    for (int64_t y = ry0; y < ry1; ++y)
        for (int64_t x = rx0; x < rx1; ++x) {
            if (!rawAt(x, y)) continue;
            // Inside a defect only the defect itself: the discs of its edge
            // cover all the growth.
            if (rawAt(x - 1, y) && rawAt(x + 1, y) && rawAt(x, y - 1) && rawAt(x, y + 1)) {
                if (y >= my0 && y < my1 && x >= x0 && x < x1) mask.row(uint32_t(y))[x] = 1;
                continue;
            }
            for (int64_t dy = -g; dy <= g; ++dy) {
                const int64_t yy = y + dy;
                if (yy < my0 || yy >= my1) continue;
                const int64_t h = half[size_t(std::abs(dy))];
                // Writes are clipped to [x0, x1), so tiles of different columns can share one mask
                // without writing the same bytes.
                const int64_t a = std::max<int64_t>(x - h, x0), b = std::min<int64_t>(x + h + 1, x1);
                if (a < b) std::fill(mask.row(uint32_t(yy)) + a, mask.row(uint32_t(yy)) + b, uint8_t(1));
            }
        }
}

}  // namespace zrt::develop
