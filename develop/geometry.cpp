/*
 * Whole-image geometry. `Orient` fills each output pixel from one source pixel to put the picture
 * upright. `InsetCrop` works out a centred box with a margin given in millimetres, and `Crop`
 * copies that box row by row.
 */
#include "develop/geometry.h"

#include <algorithm>
#include <cmath>

namespace zrt::develop {

Image16 Orient(const Image16& in, Orientation orientation) {
    const bool turned = orientation == Orientation::Transposed || orientation == Orientation::RotatedLeft ||
                        orientation == Orientation::RotatedRight;
    // The transposed and both rotated orientations swap width and height.
    Image16 out(turned ? in.height : in.width, turned ? in.width : in.height, in.channels);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            // Each case maps the output position back to its source, so no output pixel is left
            // unwritten.
            uint32_t sx = x, sy = y;  // the source pixel of output (x, y)
            switch (orientation) {
            case Orientation::AsScanned: break;
            case Orientation::Transposed: sx = y, sy = x; break;
            case Orientation::MirroredLeftRight: sx = in.width - 1 - x; break;
            case Orientation::RotatedLeft: sx = in.width - 1 - y, sy = x; break;
            case Orientation::RotatedRight: sx = y, sy = in.height - 1 - x; break;
            }
            std::copy_n(&in.samples[in.index(sx, sy)], in.channels, &out.samples[out.index(x, y)]);
        }
    }
    return out;
}

CropBox InsetCrop(const Image16& image, double marginMm, uint32_t dpi) {
    // Millimetres become pixels here: 0.6 mm at 2400 dpi is 56.7, rounded to 57. A negative margin
    // counts as 0.
    const uint32_t m = uint32_t(std::lround(std::max(0.0, marginMm) * dpi / 25.4));
    // When both margins together would reach the width or the height, the whole image is kept.
    if (2 * m >= image.width || 2 * m >= image.height) return {0, 0, image.width, image.height};
    return {m, m, image.width - 2 * m, image.height - 2 * m};
}

Image16 Crop(const Image16& in, const CropBox& box) {
    Image16 out(box.width, box.height, in.channels);
    for (uint32_t y = 0; y < box.height; ++y)
        std::copy_n(&in.samples[in.index(box.x, box.y + y)], size_t(box.width) * in.channels,
                    &out.samples[out.index(0, y)]);
    return out;
}

}  // namespace zrt::develop
