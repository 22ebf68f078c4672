// Colour noise: in the dense parts of a negative one dye layer (most often
// blue, behind the orange mask) reaches the sensor as a few hundred counts,
// and its noise, stretched by the inversion, shows as coloured speckle in
// the highlights. The channels are split into a lightness, weighted towards
// the channels with more signal, and each channel's difference from it;
// only the differences are smoothed. Detail stays in the lightness, at the
// noise of the best-lit channels; the colour keeps its fine noise no more.
//
// The smoothing follows the lightness (a guided filter): within each small
// window the colour is taken as a straight function of the lightness, so
// where the lightness steps (grass against a grey wall) the colour steps
// with it instead of bleeding across; where the lightness is flat but for
// grain, the colour is averaged.
#pragma once

#include <cstdint>
#include <vector>

#include "develop/band.h"
#include "develop/image.h"
#include "develop/inversion.h"

namespace zrt::develop {

// `scan` with the colour (not the lightness) of channels 0-2 smoothed over
// (2 `radius` + 1) pixels square; the pixels `mask` marks (defects, which
// are filled later) neither give nor take colour. Other channels stay.
Image16 SmoothColourNoise(const Image16& scan, const std::vector<uint8_t>& mask, uint32_t radius);

// The same for the rows [y0, y1) and columns [x0, x1) of a band: their
// smoothed RGB transmissions, or with an `inverter` their positive, go to
// `out` (3 channels). `scan` and `mask`
// (no rows: nothing marked) hold 2 `radius` rows more on either side where
// the picture has them. Each pixel's result depends only on the pixels
// around it, never on where the band or the columns begin.
void SmoothColourNoise(const Band<uint16_t>& scan, const Band<uint8_t>& mask, uint32_t radius, uint32_t x0, uint32_t x1,
                       uint32_t y0, uint32_t y1, Band<uint16_t>& out, const Inverter* inverter = nullptr);

// 10^d rounded to a 16-bit sample, from a table.
uint16_t TransmissionOfLog(float d);

}  // namespace zrt::develop
