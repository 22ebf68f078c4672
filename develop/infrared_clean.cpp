/*
 * Whole-image forms of the banded cleaning. Each wraps the entire image as one band from row 0, so
 * the banded routines run once over all of it.
 */
#include "develop/infrared_clean.h"

#include "develop/defect_fill.h"
#include "develop/defect_mask.h"

namespace zrt::develop {

std::vector<uint8_t> DefectMask(const Image16& scan, const CleanSettings& settings) {
    // With no infrared or no pixels, the mask is empty, which FillDefects takes as nothing to
    // fill.
    if (scan.channels < 4 || scan.pixels() == 0) return {};
    InfraredBaseline baseline(scan.width, scan.height, settings);
    // The baseline is given every row and finished before any pixel is marked.
    baseline.add(0, scan.height, scan.samples.data());
    baseline.finish();
    Band<uint16_t> band;
    band.reset(0, scan.height, scan.width, scan.channels);
    band.samples = scan.samples;
    Band<uint8_t> mask;
    mask.reset(0, scan.height, scan.width, 1);
    MarkDefects(band, baseline, Placement{}, scan.width, scan.height, GrowRadius(settings), 0, scan.width, mask);
    return std::move(mask.samples);
}

void FillDefects(Image16& image, const std::vector<uint8_t>& mask, const CleanSettings& settings) {
    // Only RGB images with a mask are filled; anything else is left as it was.
    if (mask.empty() || image.pixels() == 0 || image.channels != 3) return;
    Band<uint16_t> picture;
    picture.reset(0, image.height, image.width, 3);
    // The samples move into the band and back again at the end, so the picture is not copied.
    picture.samples = std::move(image.samples);
    Band<uint8_t> marks;
    marks.reset(0, image.height, image.width, 1);
    marks.samples = mask;
    const FillGeometry geometry = FillGeometryFor(settings);
    const FillCells cells(picture, marks, image.height, geometry);
    FillDefects(picture, marks, cells, geometry, 0, image.height);
    image.samples = std::move(picture.samples);
}

}  // namespace zrt::develop
