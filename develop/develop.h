// One frame from scan to photograph: defects found in the infrared, the
// film inverted (or a slide levelled), the defects filled, the film's edge
// cropped away and the picture turned upright.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "develop/geometry.h"
#include "develop/image.h"
#include "develop/infrared_clean.h"
#include "develop/inversion.h"

namespace zrt::develop {

struct DevelopSettings {
    InversionSettings inversion;
    std::optional<Levels> levels;  // the user's points; automatic when absent
    bool clean = true;             // ignored for black-and-white film and scans without infrared
    CleanSettings cleaning;
    double cropMm = 0.6;
    // Colour noise smoothing of colour film, in pixels (see colour_noise.h);
    // kAutomatic follows the resolution, 0 turns it off.
    static constexpr uint32_t kAutomatic = UINT32_MAX;
    uint32_t colourRadius = kAutomatic;
    Orientation orientation = Orientation::Transposed;
};

struct DevelopResult {
    Image16 positive;  // RGB, linear light
    Levels levels;
    CropBox crop;             // in scan pixels, before the picture is turned
    size_t defectPixels = 0;  // pixels filled (0 when not cleaned)
    bool cleaned = false;
};

// `scan` is RGB or RGBI at `settings.cleaning.dpi`.
DevelopResult Develop(const Image16& scan, const DevelopSettings& settings);

}  // namespace zrt::develop
