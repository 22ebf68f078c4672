/*
 * Finds the film strips inside a holder rectangle by marking the image rows whose middle part is
 * all brighter than the backlight level. Each band of film between two consecutive runs of such
 * clear rows becomes a strip, and its ends are trimmed. FindFilmAreas drives the flow: it refines
 * the holder edges, builds the per-row clear flags with MarkClearRows, groups them with ClearRuns,
 * then trims and appends each band that is tall enough.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "framefinder/edge_search.h"
#include "framefinder/holders.h"
#include "framefinder/pixel_stats.h"

namespace zrt::ff {
namespace {

// Only the margins, search ranges and threshold come from the settings; every other field stays
// zero.
SnakesParams HolderEdgeParams(const FrameSettings& s) {
    SnakesParams p{};
    p.LeftAdjust = s.margin_left;
    p.RightAdjust = s.margin_right;
    p.TopAdjust = s.margin_top;
    p.BottomAdjust = s.margin_bottom;
    p.Xrange = s.range_x;
    p.Yrange = s.range_y;
    p.Threshold = s.guide_threshold;
    return p;
}

// Moves the top edge down past rows that still show bare backlight.
void TrimTop(const TIFF& image, const uint8_t* pixels, const FrameRect& holder, int32_t backlight, FrameRect& a) {
    int32_t start = a.top;
    int32_t m = 0;
    // Each step tests the band of rows just below the current top; the loop ends at the first band
    // whose brightest pixel is darker than the backlight, or when top meets bottom.
    while (a.top < a.bottom) {
        m = MaxLuminance(image, pixels, {holder.left, a.top + 1, holder.right, a.top + 5});
        if (m < backlight) break;
        a.top += 1;
    }
    // Three more rows go when the edge moved or the last band was still above half the backlight,
    // e.g. backlight 50000 and a last band maximum of 30000.
    if (a.top != start || m > 0.5 * backlight) a.top += 3;
}

// Mirror of TrimTop for the bottom edge, testing the band just above it.
void TrimBottom(const TIFF& image, const uint8_t* pixels, const FrameRect& holder, int32_t backlight, FrameRect& a) {
    int32_t start = a.bottom;
    int32_t m = 0;
    while (a.top < a.bottom) {
        m = MaxLuminance(image, pixels, {holder.left, a.bottom - 4, holder.right, a.bottom});
        if (m < backlight) break;
        a.bottom -= 1;
    }
    if (a.bottom != start || m > 0.5 * backlight) a.bottom -= 3;
}

// Cuts the dark rows of a black mylar sheet under the strip, and one more.
void TrimBlackMylar(const TIFF& image, const uint8_t* pixels, const FrameRect& holder, int32_t limit, FrameRect& a) {
    // The loop also ends once top meets bottom, so a strip whose bands never exceed the limit is
    // cut down to its top.
    while (a.top < a.bottom) {
        int32_t m = MaxLuminance(image, pixels, {holder.left, a.bottom - 3, holder.right, a.bottom - 2});
        a.bottom -= 1;
        if (m > limit) break;
    }
}

void AppendArea(FilmAreaList& areas, const FrameRect& a) {
    // A negative count is treated as empty; once ZRTS_MAX_AREAS areas are stored, further ones are
    // dropped without notice.
    if (areas.count < 0) areas.count = 0;
    if (areas.count >= ZRTS_MAX_AREAS) return;
    areas.area[areas.count] = a;
    areas.slope[areas.count] = 0.0;
    ++areas.count;
}

}  // namespace

void MarkClearRows(const TIFF& image, const uint8_t* pixels, const FrameRect& holder, int32_t backlight,
                   std::vector<uint8_t>& clear) {
    // Example: holder columns 100..600 give inset 100, so each row's darkest pixel is sought in
    // columns 200..500.
    int32_t inset = static_cast<int32_t>(std::trunc(0.2 * (int64_t{holder.right} - holder.left)));
    // Rows are clamped to the vector, so a holder reaching past the image marks nothing out of
    // range.
    int32_t first = std::max(holder.top, 0);
    int32_t last = std::min<int64_t>(holder.bottom, static_cast<int64_t>(clear.size()));
    for (int32_t y = first; y < last; ++y) {
        uint16_t darkest = MinLuminance(image, pixels, {holder.left + inset, y, holder.right - inset, y + 1});
        clear[static_cast<std::size_t>(y)] = darkest > backlight;
    }
}

// Example: flags 1,1,0,0,1 with last_row 4 give runs (0,1) and (4,4).
RowRuns ClearRuns(const std::vector<uint8_t>& clear, int32_t last_row) {
    RowRuns runs;
    int32_t open = -1;
    for (int32_t y = 0; y < static_cast<int32_t>(clear.size()); ++y) {
        if (clear[static_cast<std::size_t>(y)]) {
            if (open < 0) open = y;
            continue;
        }
        if (open >= 0 && runs.size() < kMaxRowRuns) runs.emplace_back(open, y - 1);
        open = -1;
    }
    if (open >= 0 && runs.size() < kMaxRowRuns) runs.emplace_back(open, last_row);
    return runs;
}

bool FindFilmAreas(const TIFF& image, const uint8_t* pixels, FrameRect holder, const FrameSettings& s,
                   FilmAreaList& areas) {
    RefineRectEdges(image, pixels, holder, HolderEdgeParams(s));
    if (holder.top == 0) holder.top = 1;
    RowRuns runs;
    try {
        // Every row starts clear, so rows outside the holder count as backlight and bound the
        // first and last strips.
        std::vector<uint8_t> clear(static_cast<std::size_t>(std::max(image.height, 0)), 1);
        MarkClearRows(image, pixels, holder, s.fau_luminance, clear);
        runs = ClearRuns(clear, image.height - 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A strip runs from the last row of one clear run to the first row of the next, and gaps no
    // wider than divider are skipped; e.g. runs (0,99) and (400,799) with divider 20 give rows
    // 99..400.
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        if (int64_t{runs[k + 1].first} - runs[k].second <= s.divider) continue;
        FrameRect a{holder.left, runs[k].second, holder.right, runs[k + 1].first};
        TrimTop(image, pixels, holder, s.fau_luminance, a);
        TrimBottom(image, pixels, holder, s.fau_luminance, a);
        if (s.black_mylar > 0) TrimBlackMylar(image, pixels, holder, s.black_mylar, a);
        a.left += s.x_adjust;
        a.right -= s.x_adjust;
        // After trimming, a strip must still be taller than twice the divider to be kept.
        if (int64_t{a.bottom} - a.top > 2 * int64_t{s.divider}) AppendArea(areas, a);
    }
    return true;
}

}  // namespace zrt::ff
