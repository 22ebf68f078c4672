/*
 * Decides whether a film strip is positive or negative, then filters and merges the per-area frame
 * lists. DecidePolarity takes the channel minimum and maximum of the strip's central area as
 * reference colours and writes them as every frame's base. It then decides by frame counts, then
 * by how close a film-base colour measured between frames lies to each reference, and last by a
 * colour measured beside the frames. Each scoring pass overwrites the bases it measured.
 * MergeFrameLists later uses those bases to test each frame with IsPlausibleFrame before copying
 * it.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "framefinder/frames.h"

namespace zrt::ff {
namespace {

// As the largest double, this loses every comparison with a real score, and two of them compare
// equal.
constexpr double kNoScore = std::numeric_limits<double>::max();

Box InnerBox(const FrameRect& r) {
    // Insets 20% of each extent from every edge, leaving the middle 60%: a frame spanning columns
    // 0..100 gives columns 20..80. The differences are taken in 64 bits to avoid overflow.
    int32_t iw = static_cast<int32_t>(std::trunc(0.2 * (int64_t{r.right} - r.left)));
    int32_t ih = static_cast<int32_t>(std::trunc(0.2 * (int64_t{r.bottom} - r.top)));
    return {r.left + iw, r.top + ih, r.right - iw, r.bottom - ih};
}

void SetBase(FilmPosition& list, const Colour& c) {
    // Writes the same colour into every frame's base.
    for (int32_t k = 0; k < list.count; ++k) std::copy(c.begin(), c.end(), list.base[k]);
}

// How far the measured film base lies from the strip's reference colour.
double Score(const Colour& acc, const Colour& ref) {
    // A zero channel would be a division by zero, so such a measurement gets no score.
    if (acc[0] == 0 || acc[1] == 0 || acc[2] == 0) return kNoScore;
    double score = 0;
    for (int c = 0; c < 3; ++c) {
        // The relative error of each channel is squared and summed. acc (200,100,50) against ref
        // (100,100,100) gives 0.25 + 0 + 1 = 1.25.
        double d = (static_cast<double>(acc[c]) - ref[c]) / acc[c];
        score += d * d;
    }
    return score;
}

Colour Measure(const TIFF& image, const uint8_t* pixels, const Box& box, Polarity p) {
    // Positive strips are measured by their channel minimum, negative ones by their channel
    // maximum.
    return p == kPositive ? ChannelMin(image, pixels, box) : ChannelMax(image, pixels, box);
}

void KeepBrighter(Colour& acc, const Colour& c) {
    // Keeps whichever colour has the higher luminance, so the starting black loses to any brighter
    // measurement.
    if (Luminance(acc) < Luminance(c)) acc = c;
}

// Film base from the gaps between neighbouring frames.
double GapScore(const TIFF& image, const uint8_t* pixels, FilmPosition& list, Polarity p, const Colour& ref) {
    if (list.count < 2) return kNoScore;
    Colour acc{0, 0, 0};
    for (int32_t j = 0; j + 1 < list.count; ++j) {
        const FrameRect& a = list.rect[j];
        const FrameRect& b = list.rect[j + 1];
        // The gap box leaves a tenth of the gap at each end. Frames ending at row 100 and starting
        // at row 150 give d=5 and rows 105..145.
        int32_t d = static_cast<int32_t>(std::trunc(0.1 * (int64_t{b.top} - a.bottom)));
        KeepBrighter(acc, Measure(image, pixels, {a.left, a.bottom + d, a.right, b.top - d}, p));
    }
    SetBase(list, acc);
    return Score(acc, ref);
}

// Film base from the 20 rows beside each frame, or from the frame itself
// where the strip leaves no such rows.
double BesideScore(const TIFF& image, const uint8_t* pixels, FilmPosition& list, Polarity p, const Colour& ref,
                   const FrameRect& area) {
    if (list.count < 1) return kNoScore;
    Colour acc{0, 0, 0};
    for (int32_t k = 0; k < list.count; ++k) {
        const FrameRect& f = list.rect[k];
        Box box{f.left, f.top, f.right, f.bottom};
        // The side strip is used only when 20 rows above and 20 rows below both stay strictly
        // inside the area. A positive is measured above the frame, a negative below it.
        if (f.top - 20 > area.top && f.bottom + 20 < area.bottom) {
            box = p == kPositive ? Box{f.left, f.top - 20, f.right, f.top}
                                 : Box{f.left, f.bottom, f.right, f.bottom + 20};
        }
        KeepBrighter(acc, Measure(image, pixels, box, p));
    }
    SetBase(list, acc);
    return Score(acc, ref);
}

}  // namespace

Polarity DecidePolarity(const TIFF& image, const uint8_t* pixels, FilmPosition& pos, FilmPosition& neg,
                        const FrameRect& area) {
    Box inner = InnerBox(area);
    Colour refP = ChannelMin(image, pixels, inner);
    Colour refN = ChannelMax(image, pixels, inner);
    SetBase(pos, refP);
    SetBase(neg, refN);
    // An empty list settles the choice at once; when both lists are empty, the result is negative.
    if (pos.count <= 0) return kNegative;
    if (neg.count <= 0) return kPositive;
    // The list with more frames wins outright only when it has at least three.
    if (pos.count > neg.count && pos.count > 2) return kPositive;
    if (neg.count > pos.count && neg.count > 2) return kNegative;
    for (int c = 0; c < 3; ++c) {
        // If any channel of the positive reference exceeds the negative one, the positive
        // reference becomes white.
        if (refP[c] > refN[c]) refP = {65535, 65535, 65535};
    }
    double sP = GapScore(image, pixels, pos, kPositive, refP);
    double sN = GapScore(image, pixels, neg, kNegative, refN);
    // The lower score, being closer to its reference, wins. An exact tie, including both being
    // kNoScore, falls through to the beside measurement, whose own tie goes to negative.
    if (sP < sN) return kPositive;
    if (sP > sN) return kNegative;
    sP = BesideScore(image, pixels, pos, kPositive, refP, area);
    sN = BesideScore(image, pixels, neg, kNegative, refN, area);
    return sP < sN ? kPositive : kNegative;
}

bool IsPlausibleFrame(const TIFF& image, const uint8_t* pixels, const FrameRect& frame, const Colour& base,
                      Polarity polarity) {
    Box inner = InnerBox(frame);
    Colour mx = ChannelMax(image, pixels, inner);
    // A positive frame is rejected only when all three channel maxima in its middle lie below
    // 1024.
    if (polarity == kPositive) return !(mx[0] < 1024 && mx[1] < 1024 && mx[2] < 1024);
    Colour mean = ChannelMean(image, pixels, inner);
    for (int c = 0; c < 3; ++c) {
        // A negative frame needs every channel's mean at most 90% of the base and its maximum at
        // least 5% of it. With base (1000,1000,1000), means must be up to 900 and maxima 50 or
        // more.
        if (!(mean[c] <= 0.9 * base[c] && mx[c] >= 0.05 * base[c])) return false;
    }
    return true;
}

std::unique_ptr<FilmPosition> MergeFrameLists(const TIFF& image, const uint8_t* pixels,
                                              const std::vector<FilmPosition>& positive,
                                              const std::vector<FilmPosition>& negative, int32_t areas, int32_t mode,
                                              const std::vector<Polarity>& decisions) {
    std::unique_ptr<FilmPosition> merged(new (std::nothrow) FilmPosition{});
    if (!merged) return nullptr;
    for (int32_t a = 0; a < areas; ++a) {
        // Mode 2 forces the negative lists, mode 3 takes each area's decision, and any other mode
        // uses the positive lists. In mode 3, decisions must hold one entry per area.
        Polarity p = mode == 2 ? kNegative : mode == 3 ? decisions[a] : kPositive;
        const FilmPosition& list = p == kPositive ? positive[a] : negative[a];
        for (int32_t k = 0; k < list.count; ++k) {
            Colour base{list.base[k][0], list.base[k][1], list.base[k][2]};
            if (!IsPlausibleFrame(image, pixels, list.rect[k], base, p)) continue;
            // Once AppendFrame fails, the frames appended so far are returned and the rest are
            // dropped.
            if (!AppendFrame(*merged, list.rect[k], list.kind[k])) return merged;
            int32_t m = merged->count - 1;
            merged->polarity[m] = list.polarity[k];
            merged->area[m] = a;
            std::copy(base.begin(), base.end(), merged->base[m]);
        }
    }
    return merged;
}

}  // namespace zrt::ff
