// Robust order statistics over 16-bit samples.
#pragma once

#include <cstdint>
#include <vector>

#include "develop/image.h"

namespace zrt::develop {

// The value below which the fraction `p` (0..1) of `values` lies; reorders them.
uint16_t Percentile(std::vector<uint16_t>& values, double p);

}  // namespace zrt::develop
