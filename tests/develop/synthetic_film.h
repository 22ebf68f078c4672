// Frames made in the test: a known photo exposed onto a film model (a
// characteristic curve per dye layer over an orange base, a slide's
// reversal, or neutral silver) and read back as a scanner reads it, with
// dust specks that block the infrared too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "develop/image.h"
#include "develop/inversion.h"

namespace zrt::develop::testing {

struct Speck {
    double x, y, radius;  // pixels
};

// The photo's linear light at (x, y) of a w x h frame, channel c (0..1):
// a grey wedge of ten steps along the top third, smooth colour ramps below.
inline double PhotoLight(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t c) {
    const double u = (x + 0.5) / w, v = (y + 0.5) / h;
    if (v < 1.0 / 3) return 0.02 * std::pow(0.9 / 0.02, std::floor(u * 10) / 9);
    const double r = 0.05 + 0.7 * u * u, g = 0.08 + 0.6 * v * v, b = 0.05 + 0.5 * (1 - u) * v;
    return c == 0 ? r : c == 1 ? g : b;
}

inline double PhotoLuminance(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return 0.30 * PhotoLight(x, y, w, h, 0) + 0.59 * PhotoLight(x, y, w, h, 1) + 0.11 * PhotoLight(x, y, w, h, 2);
}

inline double Curve(double e) { return 1 / (1 + std::pow(10.0, -1.6 * (std::log10(std::max(e, 1e-4)) + 0.9))); }

constexpr double kOrangeBase[3] = {0.80, 0.55, 0.35};

// Transmission of the film for light e (e < 0: unexposed) in channel c.
inline double Transmission(FilmType type, double e, uint32_t c) {
    const double s = e < 0 ? 0 : Curve(e);
    switch (type) {
    case FilmType::Negative: return kOrangeBase[c] * std::pow(10.0, -(0.1 + (1.9 + 0.1 * c) * s));
    case FilmType::Positive: return std::pow(10.0, -(3.0 - 2.85 * s));
    case FilmType::BlackWhite: return 0.9 * std::pow(10.0, -(0.08 + 2.1 * s));
    }
    return 0;
}

inline uint16_t Sample(double t) { return uint16_t(std::lround(std::clamp(t, 0.0, 1.0) * 65535)); }

inline bool InSpeck(const std::vector<Speck>& specks, double x, double y) {
    for (const Speck& s : specks)
        if ((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) < s.radius * s.radius) return true;
    return false;
}

// A photo: its linear light (0..1) at pixel (x, y), channel c.
using Photo = std::function<double(uint32_t x, uint32_t y, uint32_t c)>;

// A fixed deviate of about unit variance for pixel (x, y): the film's grain,
// the same whatever else the frame holds.
inline double GrainAt(uint32_t x, uint32_t y) {
    uint64_t k = (uint64_t(x) << 32 | y) * 0x9E3779B97F4A7C15ull;
    k ^= k >> 29, k *= 0xBF58476D1CE4E5B9ull, k ^= k >> 32;
    double u = 0;
    for (int i = 0; i < 3; ++i, k >>= 21) u += double(k & 0x1FFFFF) / double(0x200000);
    return 2 * (u - 1.5);
}

// The RGBI scan of a w x h frame of `type` exposed with `photo`; specks pass
// 3 % of every channel; `grain` is the density's relative deviation.
inline Image16 ScanPhoto(FilmType type, uint32_t w, uint32_t h, const Photo& photo,
                         const std::vector<Speck>& specks = {}, double grain = 0) {
    Image16 scan(w, h, 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A speck's edge covers part of a pixel: sample the pixel 4 x 4.
            double covered = 0;
            for (int k = 0; k < 16; ++k) covered += InSpeck(specks, x + (k % 4 + 0.5) / 4, y + (k / 4 + 0.5) / 4);
            const double through = 1 - covered / 16 * 0.97;
            const auto luminance = [&] {
                return 0.30 * photo(x, y, 0) + 0.59 * photo(x, y, 1) + 0.11 * photo(x, y, 2);
            };
            const double g = grain * GrainAt(x, y);
            for (uint32_t c = 0; c < 3; ++c) {
                const double e = type == FilmType::BlackWhite ? luminance() : photo(x, y, c);
                scan.at(x, y, c) = Sample(std::pow(Transmission(type, e, c), 1 + g) * through);
            }
            const double ir = type == FilmType::BlackWhite ? Transmission(type, luminance(), 1) : 0.9;
            scan.at(x, y, 3) = Sample(ir * through);
        }
    return scan;
}

// The frame of the built-in photo.
inline Image16 ScanFrame(FilmType type, uint32_t w, uint32_t h, const std::vector<Speck>& specks = {}) {
    return ScanPhoto(
        type, w, h, [&](uint32_t x, uint32_t y, uint32_t c) { return PhotoLight(x, y, w, h, c); }, specks);
}

inline FilmBase BaseOf(FilmType type) {
    FilmBase base;
    for (uint32_t c = 0; c < 3; ++c) base.rgb[c] = Transmission(type, -1, c) * 65535;
    return base;
}

}  // namespace zrt::develop::testing
