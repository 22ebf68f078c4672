#include "develop/develop.h"

#include <algorithm>

#include "develop/colour_noise.h"

namespace zrt::develop {

namespace {

// The points are judged over blocks of about 0.5 mm, whatever the scan's
// resolution: grain and the sensor's noise in the densest parts of a
// negative (a hundred or two counts in blue) would otherwise set them.
uint32_t LevelsBlock(uint32_t dpi) { return std::max(1u, dpi / 48); }

// Colour is smoothed over about 0.1 mm: finer than the eye resolves colour
// in a print of the frame, wide enough to quieten a dense layer.
uint32_t ColourRadius(uint32_t dpi) { return std::max(1u, (dpi + 300) / 600); }

}  // namespace

DevelopResult Develop(const Image16& scan, const DevelopSettings& settings) {
    DevelopResult result;
    // The mask is found whenever there is infrared to find it in, and its
    // pixels never set the levels: cleaning on or off, every pixel outside
    // the mask comes out the same.
    const bool silver = settings.inversion.type == FilmType::BlackWhite;
    const std::vector<uint8_t> mask = silver ? std::vector<uint8_t>{} : DefectMask(scan, settings.cleaning);
    result.levels = settings.levels ? *settings.levels
                                    : AutoLevels(scan, mask, settings.inversion, LevelsBlock(settings.cleaning.dpi));
    Image16 positive;
    if (silver || settings.colourRadius == 0) {
        positive = Invert(scan, result.levels, settings.inversion);
    } else {
        const uint32_t radius = settings.colourRadius == DevelopSettings::kAutomatic
                                    ? ColourRadius(settings.cleaning.dpi)
                                    : settings.colourRadius;
        positive = Invert(SmoothColourNoise(scan, mask, radius), result.levels, settings.inversion);
    }
    if (settings.clean && !mask.empty()) {
        FillDefects(positive, mask, settings.cleaning);
        result.cleaned = true;
        result.defectPixels = size_t(std::count(mask.begin(), mask.end(), uint8_t(1)));
    }
    result.crop = InsetCrop(positive, settings.cropMm, settings.cleaning.dpi);
    result.positive = Orient(Crop(positive, result.crop), settings.orientation);
    return result;
}

}  // namespace zrt::develop
