#include "scanning/strip_frames.h"

#include <algorithm>
#include <cmath>

namespace zrt::scanning {
namespace {

constexpr double kFrameMm = 36.0;  // picture along the strip
constexpr double kPitchMm = 38.0;  // eight perforations
// Rows darker than this share of the bare backlight are film.
constexpr double kFilmShare = 0.8;
// A finder frame this close to a place of the pitch is that frame.
constexpr double kSameFrameMm = 1.5;
// The share of a row's pixels that may be dust before its darkest pixels
// stop telling bare film base.
constexpr double kDustShare = 0.05;

int32_t Pixels(double mm, uint32_t dpi) { return int32_t(std::lround(mm * dpi / 25.4)); }

// Per row over the middle three fifths of the holder: a low percentile, the
// median and the maximum of the luminance.
struct RowLight {
    std::vector<uint16_t> low, median, high;
};

RowLight MeasureRows(const imageio::PreviewImage& image, const HolderColumns& holder) {
    const int32_t inset = (holder.right - holder.left) / 5;
    const int32_t x0 = std::clamp(holder.left + inset, 0, int32_t(image.width));
    const int32_t x1 = std::clamp(holder.right - inset, x0, int32_t(image.width));
    RowLight rows;
    std::vector<uint16_t> line;
    for (uint32_t y = 0; y < image.height; ++y) {
        line.clear();
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 6];
            const uint32_t r = p[0] | p[1] << 8, g = p[2] | p[3] << 8, b = p[4] | p[5] << 8;
            line.push_back(uint16_t((3 * r + 6 * g + b) / 10));
        }
        if (line.empty()) line.push_back(0);
        const auto at = [&](size_t k) {
            std::nth_element(line.begin(), line.begin() + long(k), line.end());
            return line[k];
        };
        rows.low.push_back(at(size_t(double(line.size() - 1) * kDustShare)));
        rows.median.push_back(at(line.size() / 2));
        rows.high.push_back(*std::max_element(line.begin(), line.end()));
    }
    return rows;
}

// The rows [top, bottom) the strip covers: the longest run of rows darker
// than bare backlight.
struct Strip {
    int32_t top = 0, bottom = 0;
};

Strip FindStrip(const RowLight& rows) {
    const uint16_t backlight = *std::max_element(rows.median.begin(), rows.median.end());
    Strip best, run;
    for (int32_t y = 0; y <= int32_t(rows.median.size()); ++y) {
        const bool film = y < int32_t(rows.median.size()) && rows.median[size_t(y)] < kFilmShare * backlight;
        if (film && run.bottom != y) run.top = y;
        if (film) run.bottom = y + 1;
        if (run.bottom - run.top > best.bottom - best.top) best = run;
    }
    return best;
}

// How much picture each row of the strip shows: 0 on unexposed film, which
// is the film base on negatives (the brightest film) and black on slides.
std::vector<double> PictureInRows(const RowLight& rows, const Strip& strip, bool negative) {
    std::vector<double> picture(rows.low.size(), 0.0);
    if (strip.bottom <= strip.top) return picture;
    const auto first = size_t(strip.top), last = size_t(strip.bottom);
    if (negative) {
        const double base = *std::max_element(rows.low.begin() + long(first), rows.low.begin() + long(last));
        for (size_t y = first; y < last; ++y) picture[y] = std::max(0.0, base - rows.low[y]) / std::max(base, 1.0);
    } else {
        const double black = *std::min_element(rows.high.begin() + long(first), rows.high.begin() + long(last));
        for (size_t y = first; y < last; ++y) picture[y] = std::max(0.0, rows.high[y] - black) / 65535.0;
    }
    return picture;
}

struct Span {
    int32_t top, bottom;  // inclusive
};

// The picture the spans leave uncovered on the strip, and the mean picture
// of the rows they cover and of the rows they leave.
struct Coverage {
    double outside = 0, insideMean = 0, outsideMean = 0;
};

Coverage Cover(const std::vector<double>& picture, const Strip& strip, const std::vector<Span>& spans) {
    std::vector<bool> covered(picture.size(), false);
    for (const Span& s : spans)
        for (int32_t y = std::max(s.top, strip.top); y <= s.bottom && y < strip.bottom; ++y) covered[size_t(y)] = true;
    double in = 0, out = 0;
    int32_t inRows = 0, outRows = 0;
    for (int32_t y = strip.top; y < strip.bottom; ++y) {
        (covered[size_t(y)] ? in : out) += picture[size_t(y)];
        ++(covered[size_t(y)] ? inRows : outRows);
    }
    return {out, in / std::max(inRows, 1), out / std::max(outRows, 1)};
}

// The frames of the pitch laid with its first frame `phase` rows into the
// strip, every place that overlaps the strip.
std::vector<Span> PitchFrames(const Strip& strip, double pitch, int32_t length, int32_t phase) {
    std::vector<Span> spans;
    const double first = strip.top + phase - std::ceil((phase + length) / pitch) * pitch;
    for (double top = first; top < strip.bottom; top += pitch) {
        const int32_t t = int32_t(std::lround(top));
        if (t + length > strip.top) spans.push_back({t, t + length - 1});
    }
    return spans;
}

struct Fit {
    std::vector<Span> spans;
    Coverage coverage;
    bool valid = false;
};

// The pitch laid where it leaves the least picture outside its frames; of
// equal places, the one nearest the strip's end, where a strip is cut
// between two frames.
Fit FitPitch(const std::vector<double>& picture, const Strip& strip, uint32_t dpi) {
    const double pitch = kPitchMm * dpi / 25.4;
    const int32_t length = Pixels(kFrameMm, dpi);
    Fit best;
    double total = 0;
    for (double p : picture) total += p;
    for (int32_t phase = 0; phase < int32_t(std::ceil(pitch)); ++phase) {
        std::vector<Span> spans = PitchFrames(strip, pitch, length, phase);
        const Coverage c = Cover(picture, strip, spans);
        if (best.spans.empty() || c.outside < best.coverage.outside - 1e-9 * total) best = {spans, c, false};
    }
    // Pictures stand out from the unexposed film between them, or there is
    // nothing to place frames by.
    best.valid = strip.bottom - strip.top >= length && best.coverage.insideMean > 0.002 &&
                 best.coverage.insideMean > 3 * best.coverage.outsideMean;
    return best;
}

bool WhollyOn(const Span& s, const Strip& strip, const imageio::PreviewImage& image, int32_t slack) {
    return s.top >= 0 && s.bottom < int32_t(image.height) && s.top >= strip.top - slack &&
           s.bottom < strip.bottom + slack;
}

}  // namespace

std::vector<FoundFrame> CompleteStripFrames(const imageio::PreviewImage& image, const HolderColumns& holder,
                                            std::vector<FoundFrame> found) {
    for (const FoundFrame& f : found)
        if (f.kind != 0) return found;
    if (image.height == 0 || holder.right <= holder.left) return found;
    const RowLight rows = MeasureRows(image, holder);
    const Strip strip = FindStrip(rows);
    if (strip.bottom <= strip.top) return found;

    // The film's polarity as the finder decided it; without frames, the one
    // whose unexposed film sets the pictures apart best.
    size_t negatives = 0;
    for (const FoundFrame& f : found) negatives += f.negative;
    bool negative = negatives * 2 >= found.size();
    Fit fit = FitPitch(PictureInRows(rows, strip, negative), strip, image.dpi);
    if (found.empty()) {
        Fit other = FitPitch(PictureInRows(rows, strip, !negative), strip, image.dpi);
        const auto contrast = [](const Fit& f) {
            return f.valid ? f.coverage.insideMean - f.coverage.outsideMean : 0.0;
        };
        if (contrast(other) > contrast(fit)) fit = other, negative = !negative;
    }
    if (!fit.valid) return found;

    const int32_t slack = Pixels(kSameFrameMm, image.dpi);
    std::vector<Span> found35;
    for (const FoundFrame& f : found) found35.push_back({f.top, f.bottom});
    const auto matches = [&](const Span& place, const Span& frame) { return std::abs(place.top - frame.top) <= slack; };
    bool agree = true;
    for (const Span& f : found35)
        agree = agree && std::any_of(fit.spans.begin(), fit.spans.end(), [&](const Span& s) { return matches(s, f); });
    const std::vector<double> picture = PictureInRows(rows, strip, negative);
    // Frames off the pitch are kept only while they cover the pictures as
    // well as the pitch does.
    if (!agree && Cover(picture, strip, found35).outside <= fit.coverage.outside) return found;
    if (!agree) found.clear();

    const int32_t left = found.empty() ? holder.left : found.front().left;
    const int32_t right = found.empty() ? holder.right - 1 : found.front().right;
    for (const Span& s : fit.spans) {
        if (!WhollyOn(s, strip, image, slack)) continue;
        if (std::any_of(found.begin(), found.end(), [&](const FoundFrame& f) { return matches(s, {f.top, f.bottom}); }))
            continue;
        found.push_back({0, left, s.top, right, s.bottom, 0, negative});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundFrame& a, const FoundFrame& b) { return a.top < b.top; });
    for (size_t k = 0; k < found.size(); ++k) found[k].number = int(k + 1);
    return found;
}

}  // namespace zrt::scanning
