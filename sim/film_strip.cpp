#include "sim/film_strip.h"

#include <algorithm>
#include <cmath>

namespace zrt::sim {
namespace {

constexpr int kFrames = 6;
constexpr double kFrameAcross = 24 * kMm;  // across the strip (x)
constexpr double kFrameAlong = 36 * kMm;   // along the strip (y)
constexpr double kFramePitch = 38 * kMm;
constexpr double kStripWidth = 35 * kMm;
constexpr double kHoleAcross = 2.0 * kMm;
constexpr double kHoleAlong = 2.8 * kMm;
constexpr double kHolePitch = 4.75 * kMm;
constexpr double kHoleInset = 1.75 * kMm;  // strip edge to hole

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double Unit(uint64_t& state) {
    state = Mix(state);
    return double(state >> 11) / double(1ull << 53);
}

// Brightness of the photographed scene in frame k at (u, v) in 0..1.
double FrameScene(int k, double u, double v, int channel) {
    double sky = 0.25 + 0.5 * (1.0 - v);
    double tint[3] = {0.9 + 0.03 * k, 1.0, 1.1 - 0.05 * k};
    double value = sky * (channel < 3 ? tint[channel] : 1.0);
    double du = u - (0.25 + 0.08 * k), dv = v - 0.35;
    if (du * du + dv * dv < 0.15 * 0.15) value = 0.92;
    if (v > 0.78 && v < 0.9) {
        // k + 1 dark bars: the frame's number, readable in a preview.
        int bar = int(u * 16);
        value = (bar % 2 == 1 && bar / 2 <= k) ? 0.05 : 0.8;
    }
    return std::fmin(1.0, std::fmax(0.0, value));
}

bool InHoleColumn(const FilmStripGeometry& s, double x) {
    double inX = x - s.strip.left;
    return (inX >= kHoleInset && inX < kHoleInset + kHoleAcross) ||
           (inX >= kStripWidth - kHoleInset - kHoleAcross && inX < kStripWidth - kHoleInset);
}

bool InHoleRow(const FilmStripGeometry& s, double y) {
    double along = std::fmod(y - s.strip.top, kHolePitch);
    return along >= 0 && along < kHoleAlong;
}

}  // namespace

FilmStripGeometry BuiltInFilmStrip(const SimOptions& options) {
    FilmStripGeometry s;
    s.filmAreaLeft = options.fauPosition == 2 ? 4809 : 9968;
    s.present = options.film != FilmKind::None;
    s.negative = options.film != FilmKind::Positive;
    s.kind = options.film;
    // The holder centres the strip on the window that scans may cover, so
    // whole frames can be scanned.
    double centre = s.filmAreaLeft + kFilmWindowWidth / 2;
    s.strip = {centre - kStripWidth / 2, kStripTop, centre + kStripWidth / 2,
               kStripTop + 2 * kFrameLeader + (kFrames - 1) * kFramePitch + kFrameAlong};
    for (int k = 0; k < kFrames; ++k) {
        double top = kStripTop + kFrameLeader + k * kFramePitch;
        s.frames.push_back({centre - kFrameAcross / 2, top, centre + kFrameAcross / 2, top + kFrameAlong});
    }
    uint64_t state = options.seed * 7919 + 17;
    for (int i = 0; i < 5; ++i) {
        const Rect4800& frame = s.frames[size_t(Unit(state) * kFrames) % kFrames];
        DustSpeck speck;
        speck.x = frame.left + (0.1 + 0.8 * Unit(state)) * (frame.right - frame.left);
        speck.y = frame.top + (0.1 + 0.8 * Unit(state)) * (frame.bottom - frame.top);
        speck.radius = 15 + 30 * Unit(state);
        s.dust.push_back(speck);
    }
    return s;
}

double FilmDensity(double e, double dmin, double dmax, double contrast, double logSpeed) {
    const double logH = std::log10(std::max(e, 1e-4));
    return dmin + (dmax - dmin) / (1 + std::pow(10.0, -contrast * (logH - logSpeed)));
}

namespace {

// A fixed deviate of variance about 1 for the grain in cell (x, y); for a
// sample standing for w x h cells, the mean over that area, drawn as one
// deviate of variance 1 / (w h) for the block of that size holding (x, y).
// Sampling single cells instead would leave a coarse pixel as grainy as
// one cell.
double GrainAt(double x, double y, double w, double h) {
    w = std::max(1.0, std::round(w)), h = std::max(1.0, std::round(h));
    uint64_t key = (uint64_t(int64_t(std::floor(x / w))) << 32) ^ uint64_t(int64_t(std::floor(y / h)));
    if (w * h > 1) key = Mix(key) ^ (uint64_t(w) << 48) ^ (uint64_t(h) << 32);
    uint64_t bits = Mix(key);
    double u = 0;
    for (int k = 0; k < 3; ++k, bits >>= 21) u += double(bits & 0x1FFFFF) / double(0x200000);
    return 2 * (u - 1.5) / std::sqrt(w * h);
}

// The photo's light at (u across, v along) the frame, both 0..1, channel c.
double PhotoLight(const Image& photo, double u, double v, int channel) {
    // The long side runs along the strip (v): a landscape photo is turned.
    const bool turned = photo.width > photo.height;
    const double along = turned ? photo.width : photo.height;
    const double across = turned ? photo.height : photo.width;
    // Scale to cover 36 x 24 mm, centred.
    const double scale = std::max(36.0 / along, 24.0 / across);
    const double a = (v - 0.5) * 36.0 / scale + along / 2;   // photo pixels along
    const double b = (u - 0.5) * 24.0 / scale + across / 2;  // photo pixels across
    long px = long(turned ? a : b), py = long(turned ? across - 1 - b : a);
    px = std::clamp(px, 0L, long(photo.width) - 1);
    py = std::clamp(py, 0L, long(photo.height) - 1);
    const size_t at = (size_t(py) * size_t(photo.width) + size_t(px)) * size_t(photo.channels);
    if (photo.channels == 1) return photo.samples[at] / 65535.0;
    if (channel < 3) return photo.samples[at + size_t(channel)] / 65535.0;
    return (0.30 * photo.samples[at] + 0.59 * photo.samples[at + 1] + 0.11 * photo.samples[at + 2]) / 65535.0;
}

// Transmission of exposed film (scene light `e` per channel, or luminance
// for black-and-white) through the film model; `e` < 0 means unexposed.
double DevelopedTransmission(FilmKind kind, double e, double grain, int channel) {
    switch (kind) {
    case FilmKind::Positive: {
        if (channel == 3) return kClearBaseInfrared;
        const double d = e < 0 ? kSlideDmax : kSlideDmax - (FilmDensity(e, kSlideDmin, kSlideDmax) - kSlideDmin);
        return std::pow(10.0, -d * (1 + kGrain * grain));
    }
    case FilmKind::BlackWhite: {
        const double d =
            e < 0 ? kSilverDmin : FilmDensity(e, kSilverDmin, kSilverDmax, kNegativeContrast, kNegativeLogSpeed);
        return (channel == 3 ? kClearBaseInfrared : 0.9) * std::pow(10.0, -d * (1 + kGrain * grain));
    }
    default: {
        if (channel == 3) return kNegativeBase[3];
        const double dmin = kNegativeDmin[channel], dmax = kNegativeDmax[channel];
        const double d = e < 0 ? dmin : FilmDensity(e, dmin, dmax, kNegativeContrast, kNegativeLogSpeed);
        return kNegativeBase[channel] * std::pow(10.0, -d * (1 + kGrain * grain));
    }
    }
}

}  // namespace

double StripTransmission(const FilmStripGeometry& s, double x, double y, int channel, double cellsX, double cellsY) {
    return StripRow(s, y).transmission(x, channel, cellsX, cellsY);
}

// A speck the row does not cross has dy * dy >= r * r, so that no x brings
// dx * dx + dy * dy below r * r: leaving it out changes no answer.
StripRow::StripRow(const FilmStripGeometry& strip, double y) : strip_(strip), y_(y) {
    for (const DustSpeck& d : strip.dust) {
        const double dy = y - d.y;
        if (dy * dy < d.radius * d.radius) dust_.push_back({d.x, dy * dy, d.radius * d.radius});
    }
    holes_ = InHoleRow(strip, y);
    for (size_t k = 0; k < strip.frames.size(); ++k) {
        const Rect4800& f = strip.frames[k];
        if (y >= f.top && y < f.bottom) frames_.push_back(k);
    }
}

double StripRow::transmission(double x, int channel, double cellsX, double cellsY) const {
    const FilmStripGeometry& s = strip_;
    const double y = y_;
    for (const Crossing& d : dust_) {
        double dx = x - d.x;
        if (dx * dx + d.dy2 < d.r2) return 0.03;
    }
    if (holes_ && InHoleColumn(s, x)) return 1.0;
    if (s.photo || s.kind == FilmKind::BlackWhite) {
        for (size_t k : frames_) {
            const Rect4800& f = s.frames[k];
            if (!(x >= f.left && x < f.right)) continue;
            const double u = (x - f.left) / (f.right - f.left), v = (y - f.top) / (f.bottom - f.top);
            const int c = s.kind == FilmKind::BlackWhite ? 3 : channel;
            double e = 0;
            if (s.photo)
                e = PhotoLight(*s.photo, u, v, c == 3 && s.kind != FilmKind::BlackWhite ? 0 : c);
            else
                e = c == 3 ? 0.30 * FrameScene(int(k), u, v, 0) + 0.59 * FrameScene(int(k), u, v, 1) +
                                 0.11 * FrameScene(int(k), u, v, 2)
                           : FrameScene(int(k), u, v, c);
            return DevelopedTransmission(s.kind, e, GrainAt(x, y, cellsX, cellsY), channel);
        }
        return DevelopedTransmission(s.kind, -1, 0, channel);
    }
    if (channel == 3) return kNegativeBase[3];
    for (size_t k : frames_) {
        const Rect4800& f = s.frames[k];
        if (!(x >= f.left && x < f.right)) continue;
        double c = FrameScene(int(k), (x - f.left) / (f.right - f.left), (y - f.top) / (f.bottom - f.top), channel);
        return s.negative ? kNegativeBase[channel] * (0.08 + 0.85 * (1.0 - c)) : 0.02 + 0.9 * c;
    }
    // Unexposed film: clear base for negatives, black for slides.
    return s.negative ? kNegativeBase[channel] * 0.93 : 0.02;
}

}  // namespace zrt::sim
