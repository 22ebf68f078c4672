// Colour noise: in the dense parts of a negative one dye layer (most often
// blue, behind the orange mask) reaches the sensor as a few hundred counts,
// and its noise, stretched by the inversion, shows as coloured speckle in
// the highlights. The channels are split into a lightness, weighted towards
// the channels with more signal, and each channel's difference from it;
// only the differences are smoothed. Detail stays in the lightness, at the
// noise of the best-lit channels; the colour keeps its fine noise no more.
#pragma once

#include <cstdint>
#include <vector>

#include "develop/image.h"

namespace zrt::develop {

// `scan` with the colour (not the lightness) of channels 0-2 smoothed over
// (2 `radius` + 1) pixels square; the pixels `mask` marks (defects, which
// are filled later) neither give nor take colour. Other channels stay.
Image16 SmoothColourNoise(const Image16& scan, const std::vector<uint8_t>& mask, uint32_t radius);

}  // namespace zrt::develop
