// Frames in the film strips of the 35 mm and 120 holders.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "framefinder/edge_search.h"
#include "framefinder/frames.h"
#include "framefinder/holders.h"
#include "framefinder/pipelines.h"

namespace zrt::ff {
namespace {

// Working lists for each film area: slot a of each vector belongs to area a. Each decision starts
// as kPositive until Frames135 or Frames120 writes it.
struct StripLists {
    std::vector<FilmPosition> positive, negative;
    std::vector<Polarity> decisions;
    explicit StripLists(int32_t areas)
        : positive(static_cast<std::size_t>(areas)),
          negative(static_cast<std::size_t>(areas)),
          decisions(static_cast<std::size_t>(areas), kPositive) {}
};

// A search mode is a bit mask: bit 1 asks for positive film, bit 2 for negative film, and 3 asks
// for both.
int32_t ModeBit(Polarity p) { return p == kPositive ? 1 : 2; }

DividerRuns RunsOf(const TIFF& image, const uint8_t* pixels, const FrameRect& area, Polarity p,
                   const FrameSettings& s) {
    // The divider profile is built separately for each polarity, and each polarity has its own
    // pair of thresholds in the settings.
    std::vector<uint16_t> profile = BuildDividerProfile(image, pixels, area, p);
    return p == kPositive ? FindDividerRuns(image, profile, area, s.pos_divider_th1, s.pos_divider_th2)
                          : FindDividerRuns(image, profile, area, s.neg_divider_th1, s.neg_divider_th2);
}

void SetPolarity(FilmPosition& list, Polarity p) {
    // Writes the numeric polarity into each of the first count slots; slots beyond count are left
    // untouched.
    for (int32_t k = 0; k < list.count; ++k) list.polarity[k] = PolarityValue(p);
}

// Areas from an external module are not trusted: their rows are kept to the
// image, their number to the list, and an unusable slope counts as none.
void ClipAreas(const TIFF& image, FilmAreaList& areas) {
    areas.count = std::clamp(areas.count, 0, ZRTS_MAX_AREAS);
    for (int32_t a = 0; a < areas.count; ++a) {
        FrameRect& r = areas.area[a];
        r.top = std::clamp(r.top, 0, image.height);
        // Bottom is clamped from top upward, so an inverted area becomes zero rows high instead of
        // negative.
        r.bottom = std::clamp(r.bottom, r.top, image.height);
        // Horizontal edges are only kept within ±2^20 (1048576), the same bound Drift puts on its
        // shift.
        r.left = std::clamp(r.left, -(1 << 20), 1 << 20);
        r.right = std::clamp(r.right, -(1 << 20), 1 << 20);
        double& slope = areas.slope[a];
        if (!std::isfinite(slope) || std::fabs(slope) > 64.0) slope = 0.0;
    }
}

void Widen(FrameRect& area, int32_t by) {
    // Grows the area by `by` on each side; a negative value narrows it.
    area.left -= by;
    area.right += by;
}

std::unique_ptr<FilmPosition> Merge(const TIFF& image, const uint8_t* pixels, const StripLists& l, int32_t areas,
                                    int32_t mode) {
    std::unique_ptr<FilmPosition> merged =
        MergeFrameLists(image, pixels, l.positive, l.negative, areas, mode, l.decisions);
    if (!merged) throw std::bad_alloc();
    return merged;
}

// The empty result returned when any area fails, so the caller gets no frames rather than only
// some of them.
std::unique_ptr<FilmPosition> NoFrames() { return std::make_unique<FilmPosition>(); }

// One 35 mm area: false when the settings leave no frame length.
bool Frames135(const TIFF& image, const uint8_t* pixels, const FrameSettings& s, int32_t mode, FrameRect& area,
               FilmPosition& pos, FilmPosition& neg, Polarity& decision) {
    const FrameSize& size = s.frame_size[ZRTS_SIZE_SLEEVE35];
    for (Polarity p : {kPositive, kNegative}) {
        FilmPosition& list = p == kPositive ? pos : neg;
        list.count = 0;
        // A polarity outside the mode keeps count 0, so it never competes in DecidePolarity unless
        // it is estimated below.
        if (mode & ModeBit(p)) FramesFromRuns(RunsOf(image, pixels, area, p, s), area, size, list);
    }
    // Estimation runs only when neither polarity found any frame, and only for the bits in the
    // mode. For example, mode 1 with no divider runs estimates the positive list alone, and a
    // failed estimate fails the area.
    if (pos.count == 0 && neg.count == 0) {
        if ((mode & 1) && !EstimateFrame135(pos, area, s)) return false;
        if ((mode & 2) && !EstimateFrame135(neg, area, s)) return false;
    }
    decision = DecidePolarity(image, pixels, pos, neg, area);
    FilmPosition& decided = decision == kPositive ? pos : neg;
    // Only the chosen list is filled and labelled; the other list keeps its frames and its
    // polarity slots as they were.
    if (!FillMissingFrames(decided, area, size)) return false;
    SetPolarity(decided, decision);
    // area refers into the caller's list, so Search135 later reads these widened bounds.
    Widen(area, s.x_adjust);
    return true;
}

int32_t Drift(const FrameRect& frame, const FrameRect& area, double slope) {
    // The sideways shift a slanted strip has at the frame's bottom edge, truncated toward zero.
    // For example, bottom 1200, area top 200 and slope -0.0155 give 1000 × -0.0155 = -15.5, which
    // becomes -15.
    double s = std::trunc((int64_t{frame.bottom} - area.top) * slope);
    return static_cast<int32_t>(std::clamp(s, -double(1 << 20), double(1 << 20)));
}

// The first 120 size, from the largest down, that yields a frame.
void Frames120FromRuns(const DividerRuns& runs, const FrameRect& area, const FrameSettings& s, FilmPosition& list) {
    // Sizes are tried from ZRTS_SIZE_BLOWNE120 downward; if none yields a frame, the list ends
    // with count 0.
    for (int32_t size = ZRTS_SIZE_BLOWNE120; size >= ZRTS_SIZE_BLOWNE45; --size) {
        list.count = 0;
        FramesFromRuns(runs, area, s.frame_size[size], list);
        if (list.count > 0) return;
    }
}

// A list estimated without dividers has kind 0, which names no 120 size; it
// is kept as estimated.
bool Fill120(FilmPosition& list, const FrameRect& area, const FrameSettings& s) {
    if (list.count <= 0) return true;
    int32_t kind = list.kind[0];
    if (kind < ZRTS_SIZE_BLOWNE45 || kind > ZRTS_SIZE_BLOWNE120) return true;
    return FillMissingFrames(list, area, s.frame_size[kind]);
}

// The polarity the 120 frames are reported with: a search for one film type
// reports that type, whichever list the decision preferred.
Polarity Reported120(int32_t mode, Polarity decision) {
    if (mode == 1) return kPositive;
    if (mode == 2) return kNegative;
    return decision;
}

bool Frames120(const TIFF& image, const uint8_t* pixels, const FrameSettings& s, int32_t mode, FrameRect& area,
               FilmPosition& pos, FilmPosition& neg, Polarity& decision) {
    for (Polarity p : {kPositive, kNegative}) {
        FilmPosition& list = p == kPositive ? pos : neg;
        const FilmPosition& other = p == kPositive ? neg : pos;
        list.count = 0;
        if (mode & ModeBit(p)) Frames120FromRuns(RunsOf(image, pixels, area, p, s), area, s, list);
        // The positive list may always be estimated, but the negative list only when the positive
        // list came out empty. The mode does not gate either estimate.
        bool otherEmpty = p == kPositive || other.count == 0;
        if (list.count == 0 && otherEmpty) EstimateFrame120(list, area, s);
    }
    decision = DecidePolarity(image, pixels, pos, neg, area);
    // Unlike the 35 mm path, both lists are filled and both are given the reported polarity.
    for (FilmPosition* list : {&pos, &neg}) {
        if (!Fill120(*list, area, s)) return false;
        SetPolarity(*list, Reported120(mode, decision));
    }
    Widen(area, s.x_adjust);
    return true;
}

}  // namespace

std::unique_ptr<FilmPosition> Search135(const TIFF& image, const uint8_t* pixels, FrameSettings& s, int32_t mode) {
    FilmAreaList areas{};
    // ExternalFilmAreas is called only when external_module is nonzero. If it returns false, the
    // sleeves are searched as if no module were set.
    bool external = s.external_module != 0 && ExternalFilmAreas(image, pixels, s, areas);
    if (external) {
        ClipAreas(image, areas);
    } else {
        // Count is reset so the sleeve searches start from an empty list.
        areas.count = 0;
        for (int32_t h = 0; h < s.sleeve_count; ++h) FindFilmAreas(image, pixels, s.sleeve[h], s, areas);
    }
    StripLists lists(areas.count);
    for (int32_t a = 0; a < areas.count; ++a) {
        // One failed area ends the whole search with an empty result.
        if (!Frames135(image, pixels, s, mode, areas.area[a], lists.positive[a], lists.negative[a], lists.decisions[a]))
            return NoFrames();
    }
    std::unique_ptr<FilmPosition> merged = Merge(image, pixels, lists, areas.count, mode);
    for (int32_t k = 0; k < merged->count; ++k) {
        int32_t a = merged->area[k];
        FrameRect& frame = merged->rect[k];
        FrameRect bounds = areas.area[a];
        int32_t drift = Drift(frame, bounds, areas.slope[a]);
        // The frame gets the drift plus x_adjust on each side. The bounds get the drift only,
        // because Frames135 has already widened them by x_adjust.
        frame.left += drift - s.x_adjust;
        frame.right += drift + s.x_adjust;
        bounds.left += drift;
        bounds.right += drift;
        // Positive frames are refined with the positive sleeve settings. Every other polarity goes
        // to the negative refiner, which also receives the panorama settings.
        if (merged->polarity[k] == ZRTS_POLARITY_POSITIVE)
            RefinePositiveFrame(image, pixels, frame, bounds, s.posi_snakes);
        else
            RefineNegativeFrame(image, pixels, frame, bounds, s.nega_snakes, &s.pano);
    }
    return merged;
}

std::unique_ptr<FilmPosition> Search120(const TIFF& image, const uint8_t* pixels, const FrameSettings& s,
                                        int32_t mode) {
    FilmAreaList areas{};
    // areas is value-initialised, so its count is zero before the first holder is searched.
    for (int32_t h = 0; h < s.blowne_count; ++h) FindFilmAreas(image, pixels, s.blowne[h], s, areas);
    StripLists lists(areas.count);
    for (int32_t a = 0; a < areas.count; ++a) {
        if (!Frames120(image, pixels, s, mode, areas.area[a], lists.positive[a], lists.negative[a], lists.decisions[a]))
            return NoFrames();
    }
    std::unique_ptr<FilmPosition> merged = Merge(image, pixels, lists, areas.count, mode);
    for (int32_t k = 0; k < merged->count; ++k) {
        FrameRect& frame = merged->rect[k];
        const FrameRect& bounds = areas.area[merged->area[k]];
        // The 120 path applies no slope correction, and its negative refiner receives no panorama
        // settings.
        frame.left -= s.x_adjust;
        frame.right += s.x_adjust;
        if (merged->polarity[k] == ZRTS_POLARITY_POSITIVE)
            RefinePositiveFrame(image, pixels, frame, bounds, s.blowne_pos_snakes);
        else
            RefineNegativeFrame(image, pixels, frame, bounds, s.blowne_neg_snakes, nullptr);
    }
    return merged;
}

std::unique_ptr<FilmPosition> SearchMounts(const TIFF& image, const uint8_t* pixels, const FrameSettings& s) {
    std::unique_ptr<FilmPosition> mounts = FindMounts(image, pixels, s);
    // A null list from FindMounts is reported as std::bad_alloc.
    if (!mounts) throw std::bad_alloc();
    for (int32_t k = 0; k < mounts->count; ++k) RefineRectEdges(image, pixels, mounts->rect[k], s.mount_snakes);
    return mounts;
}

std::unique_ptr<FilmPosition> DebugFrames(const FrameSettings& s) {
    auto list = std::make_unique<FilmPosition>();
    for (int32_t k = 0; k < s.debug_count; ++k) {
        // One frame is appended for each debug rectangle, with its kind, and the debug polarity is
        // then written into slot k.
        AppendFrame(*list, s.debug_rect[k], s.debug_kind[k]);
        list->polarity[k] = s.debug_polarity[k];
    }
    return list;
}

}  // namespace zrt::ff
