// From film transmission to a positive in linear light. Everything happens
// in density (log10 of the light the film holds back): the base is removed
// there, the black and white points are set there, and the positive's
// light follows from the density by an exponential, the way the film
// turned scene light into density in the first place.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "develop/film_base.h"
#include "develop/image.h"

namespace zrt::develop {

enum class FilmType { Negative, Positive, BlackWhite };

const char* FilmTypeName(FilmType type);  // "negative", "positive", "bw"

// Which densities become black and white, per channel (red, green, blue).
// On negatives black is the thinnest density, on slides the thickest.
struct Levels {
    std::array<double, 3> black{};
    std::array<double, 3> white{};
};

struct InversionSettings {
    FilmType type = FilmType::Negative;
    FilmBase base;  // negatives and black-and-white: the unexposed film
    // The automatic points: the share of pixels allowed to clip (0..1).
    double blackClip = 0.001;
    double whiteClip = 0.001;
    // Density gained per tenfold light: negatives are low-contrast (about
    // 0.6), a slide is meant to be looked at as it is (1.0).
    double negativeGamma = 1.0;
    // Negatives: the share of the density range in the film curve's toe and
    // shoulder beyond the black and white points (see Light in the source).
    double toe = 0.04;
    double slideGamma = 1.0;
};

// Density of each 16-bit transmission value of channel `c`, with the base
// removed for negatives (values above the base give small negative densities).
std::vector<float> DensityTable(const InversionSettings& settings, uint32_t c);

// The automatic black and white points of `scan` (RGB or RGBI), counting
// only the pixels that `mask` leaves at 0 (an empty mask counts all). The
// scan is judged in blocks of `block` x `block` pixels, averaged: grain is
// no picture, and at fine resolutions its extremes would set the points,
// more so in the denser dye layers, and tint the highlights.
// Negatives get points of their own per channel, which removes the colour
// cast of the dye layers; slides and black-and-white film one pair for all.
Levels AutoLevels(const Image16& scan, const std::vector<uint8_t>& mask, const InversionSettings& settings,
                  uint32_t block = 1);

// The positive, RGB in linear light 0..65535; black-and-white film gives
// three equal channels.
Image16 Invert(const Image16& scan, const Levels& levels, const InversionSettings& settings);

}  // namespace zrt::develop
