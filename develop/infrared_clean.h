// Dust and scratches from the infrared: the dyes of colour film pass
// infrared, so whatever blocks it lies on the film, not in the picture.
// Silver black-and-white film blocks infrared where the picture is dense,
// so it cannot be cleaned this way.
#pragma once

#include <cstdint>
#include <vector>

#include "develop/image.h"

namespace zrt::develop {

struct CleanSettings {
    uint32_t dpi = 2400;
    // A pixel is a defect where its infrared falls below this share of the
    // infrared around it.
    double threshold = 0.85;
    // The mask grows by this much so that the pixels a speck only partly
    // covers are filled too.
    double growMm = 0.08;
    // How far around a defect the fill looks for the picture.
    double fillMm = 0.25;
    // The surroundings are judged over this distance, wider than any speck.
    double baselineMm = 2.0;
};

// 1 where channel 3 (the infrared) of `scan` marks a defect, 0 elsewhere;
// empty when `scan` has no infrared.
std::vector<uint8_t> DefectMask(const Image16& scan, const CleanSettings& settings);

// Fills the pixels of `image` (RGB) that `mask` marks from their
// surroundings, grain and all (see defect_fill.h); every other pixel stays
// as it was.
void FillDefects(Image16& image, const std::vector<uint8_t>& mask, const CleanSettings& settings);

}  // namespace zrt::develop
