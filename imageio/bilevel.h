// Grey pages to line art: one bit a pixel, packed most significant bit
// first, 1 for white (as PNG and PDF read them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrt::imageio {

using GreyHistogram = std::array<uint64_t, 256>;

// The level that best splits the histogram into ink and paper (Otsu's
// criterion: the largest variance between the two classes). Pixels at or
// above it are white.
uint8_t AutomaticThreshold(const GreyHistogram& histogram);

// Packs `width` grey samples: white where sample >= threshold.
void PackBilevelRow(const uint8_t* grey, uint32_t width, uint8_t threshold, uint8_t* packed);

// A whole grey page (rows of `width`), packed; threshold < 0 chooses it from
// the page. Returns the threshold used.
uint8_t ThresholdPage(const std::vector<uint8_t>& grey, uint32_t width, uint32_t height, int threshold,
                      std::vector<uint8_t>& packed);

}  // namespace zrt::imageio
