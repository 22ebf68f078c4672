/*
 * Measures the film base in two ways: the median of each channel over the unexposed strips between
 * a preview's frames, or a high percentile (0.999) of each channel over a whole frame scan read in
 * 64-row bands. Both keep every measured channel at 1 or above. `neutral` compares the largest
 * channel with the smallest to tell a base without a coloured mask.
 */
#include "develop/film_base.h"

#include <algorithm>
#include <cmath>

#include "develop/statistics.h"

namespace zrt::develop {

bool FilmBase::neutral(double tolerance) const {
    const auto [lo, hi] = std::minmax_element(rgb.begin(), rgb.end());
    // The largest channel over the smallest; a zero channel is never neutral, which also keeps the
    // division defined. For example, 40000 over 38000 is 1.053, within the default 0.08.
    return *lo > 0 && *hi / *lo <= 1 + tolerance;
}

std::optional<FilmBase> MeasureBaseBetweenFrames(const Image16& preview, const std::vector<PixelRect>& frames) {
    if (frames.size() < 2 || preview.channels < 3) return std::nullopt;
    std::vector<PixelRect> sorted = frames;
    // With the frames ordered by their top edge, each frame is paired with the one below it, and
    // the gap is the rows between one's bottom and the next one's top.
    std::sort(sorted.begin(), sorted.end(), [](const PixelRect& a, const PixelRect& b) { return a.top < b.top; });
    // Keep off the frame edges, where the finder's edge may be a pixel off
    // and the picture fades into the base.
    constexpr int32_t kMargin = 2;
    std::array<std::vector<uint16_t>, 3> values;
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        // The gap keeps only the columns both frames share. When frames touch or overlap, bottom
        // falls below top and nothing is taken: a bottom of 100 and a next top of 110 give rows
        // 103 to 107.
        const int32_t top = sorted[i].bottom + 1 + kMargin, bottom = sorted[i + 1].top - 1 - kMargin;
        const int32_t left = std::max(sorted[i].left, sorted[i + 1].left) + kMargin;
        const int32_t right = std::min(sorted[i].right, sorted[i + 1].right) - kMargin;
        // Clamped to the preview, so a rectangle reaching past its edge reads nothing outside it.
        for (int32_t y = std::max(top, 0); y <= bottom && y < int32_t(preview.height); ++y)
            for (int32_t x = std::max(left, 0); x <= right && x < int32_t(preview.width); ++x)
                for (uint32_t c = 0; c < 3; ++c) values[c].push_back(preview.at(uint32_t(x), uint32_t(y), c));
    }
    // All three channels are pushed together, so checking channel 0 is enough.
    if (values[0].empty()) return std::nullopt;
    FilmBase base;
    for (uint32_t c = 0; c < 3; ++c) base.rgb[c] = std::max(1.0, double(Percentile(values[c], 0.5)));
    return base;
}

FilmBase EstimateBaseFromFrame(const Image16& frame) {
    ImageSource source(frame);
    // When the read fails, this falls back to a default FilmBase, whose channels are all 0.
    return EstimateBaseFromFrame(source).value_or(FilmBase{});
}

std::optional<FilmBase> EstimateBaseFromFrame(ScanSource& frame) {
    constexpr double kShare = 0.999;
    constexpr uint32_t kRows = 64;
    const uint32_t w = frame.width(), h = frame.height(), ch = frame.channels();
    std::array<std::vector<size_t>, 3> histograms;
    for (auto& hist : histograms) hist.assign(65536, 0);
    // One buffer of 64 rows is reused for every band; samples past the third channel, such as the
    // infrared, are read but never counted.
    std::vector<uint16_t> rows(size_t(w) * ch * kRows);
    for (uint32_t y = 0; y < h; y += kRows) {
        // The last band may be shorter: 100 rows give bands of 64 and 36.
        const uint32_t n = std::min(kRows, h - y);
        if (!frame.read(0, y, w, n, rows.data())) return std::nullopt;
        for (size_t i = 0; i < size_t(w) * n; ++i)
            for (uint32_t c = 0; c < 3 && c < ch; ++c) ++histograms[c][rows[i * ch + c]];
    }
    FilmBase base;
    const size_t total = size_t(w) * h;
    // Channels the source lacks stay 0; with no pixels, each present channel is 1.
    for (uint32_t c = 0; c < 3 && c < ch; ++c) {
        base.rgb[c] = 1;
        if (total == 0) continue;
        // The rounded rank of the 0.999 share: 1000 pixels give floor(0.999 × 999 + 0.5) = 998.
        const size_t rank = std::min(total - 1, size_t(std::floor(kShare * double(total - 1) + 0.5)));
        size_t seen = 0;
        for (size_t v = 0; v < 65536; ++v) {
            seen += histograms[c][v];
            // The first value whose running count passes the rank is the percentile.
            if (seen > rank) {
                base.rgb[c] = std::max(1.0, double(v));
                break;
            }
        }
    }
    return base;
}

}  // namespace zrt::develop
