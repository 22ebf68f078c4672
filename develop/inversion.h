// From film transmission to a positive in linear light. Everything happens
// in density (log10 of the light the film holds back): the base is removed
// there, the black and white points are set there, and the positive's
// light follows from the density by an exponential, the way the film
// turned scene light into density in the first place.
#pragma once

#include <algorithm>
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

// The mean transmission of every whole block of `block` x `block` pixels
// that holds no defect: what the automatic points are judged on. Grain is
// no picture, and at fine resolutions its extremes would set the points,
// more so in the denser dye layers, and tint the highlights.
class BlockMeans {
public:
    BlockMeans(uint32_t width, uint32_t height, uint32_t block);
    uint32_t block() const { return block_; }
    // Rows [y, y + rows) of the scan, full width, `channels` samples a pixel.
    // Calls may run at once for rows of different rows of blocks.
    void add(uint32_t y, uint32_t rows, const uint16_t* samples, uint32_t channels);
    // The blocks that meet the rectangle [x0, x1] x [y0, y1] hold a defect.
    void mark(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    std::vector<std::array<uint16_t, 3>> means() const;

private:
    uint32_t width_, block_, columns_, rows_;
    std::vector<std::array<uint64_t, 3>> sums_;
    std::vector<uint8_t> marked_;
};

// The automatic black and white points from the blocks' means.
// Negatives get points of their own per channel, which removes the colour
// cast of the dye layers; slides and black-and-white film one pair for all.
Levels LevelsFromBlocks(const std::vector<std::array<uint16_t, 3>>& blocks, const InversionSettings& settings);

// The same for a whole scan (RGB or RGBI), counting only the pixels that
// `mask` leaves at 0 (an empty mask counts all), in blocks of `block` pixels.
Levels AutoLevels(const Image16& scan, const std::vector<uint8_t>& mask, const InversionSettings& settings,
                  uint32_t block = 1);

// Transmission to the positive, RGB in linear light 0..65535, a pixel at a
// time; black-and-white film gives three equal channels.
class Inverter {
public:
    Inverter(const Levels& levels, const InversionSettings& settings);
    // `pixels` pixels of `channels` samples (the first three RGB) to RGB.
    void apply(const uint16_t* in, uint32_t channels, uint16_t* rgb, size_t pixels) const;
    // Colour film: channel c's positive for a transmission of 10^d (d in
    // log10 counts), as a step of the colour smoothing hands it over.
    // Inline: the smoothing calls it for every sample it writes.
    uint16_t fromLog(uint32_t c, float d) const {
        const std::vector<float>& t = logTables_[c];
        const float at = (std::clamp(d, float(kLogFrom), float(kLogTo)) - float(kLogFrom)) * float(kLogSteps);
        const size_t i = size_t(at);
        return uint16_t(t[i] + (t[i + 1] - t[i]) * (at - float(i)) + 0.5f);
    }

private:
    static constexpr double kLogFrom = -1.0, kLogTo = 5.0, kLogSteps = 4096;  // per decade
    std::array<std::vector<float>, 3> logTables_;
    bool silver_;
    std::array<std::vector<uint16_t>, 3> tables_;  // colour: per channel
    std::array<std::vector<float>, 3> density_;    // silver: density per channel
    std::vector<uint16_t> curve_;                  // silver: light of the normalised density
    double black_ = 0, span_ = 0;
};

// The positive of a whole scan.
Image16 Invert(const Image16& scan, const Levels& levels, const InversionSettings& settings);

}  // namespace zrt::develop
