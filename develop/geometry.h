// Turning a frame scan into the picture as it was taken: the film window
// scans the strip lengthwise and mirrored, and the frame's edge shows
// unexposed film that belongs to no picture.
#pragma once

#include "develop/image.h"

namespace zrt::develop {

// How the picture lies in the scan: the transform that puts it upright.
enum class Orientation {
    AsScanned,
    Transposed,  // rows become columns: the mirrored, lengthwise scan of a landscape frame
    MirroredLeftRight,
    RotatedLeft,   // a quarter turn counter-clockwise
    RotatedRight,  // a quarter turn clockwise
};

Image16 Orient(const Image16& image, Orientation orientation);

// `image` without a margin of `marginMm` on every side (none when the
// image is too small to keep anything).
struct CropBox {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};
CropBox InsetCrop(const Image16& image, double marginMm, uint32_t dpi);
Image16 Crop(const Image16& image, const CropBox& box);

}  // namespace zrt::develop
