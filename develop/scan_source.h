// Where a development reads its scan, and how the picture lies in it. A
// frame at the finest resolutions is larger than the memory a development
// may take, so the scan is read a rectangle at a time: from memory, or from
// a file the scan was spooled to.
#pragma once

#include <cstdint>

#include "develop/geometry.h"
#include "develop/image.h"

namespace zrt::develop {

class ScanSource {
public:
    virtual ~ScanSource() = default;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual uint32_t channels() const = 0;  // 3 (RGB) or 4 (RGBI)
    // Copies the rectangle at (x, y), `w` x `h` pixels, into `out`: rows one
    // after another, samples interleaved. False when the scan cannot be
    // read (a file gone bad).
    virtual bool read(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t* out) = 0;
};

// A scan held in memory.
class ImageSource final : public ScanSource {
public:
    explicit ImageSource(const Image16& image) : image_(image) {}
    uint32_t width() const override { return image_.width; }
    uint32_t height() const override { return image_.height; }
    uint32_t channels() const override { return image_.channels; }
    bool read(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t* out) override;

private:
    const Image16& image_;
};

// How the written picture lies in the scan: picture pixel (x, y) is scan
// pixel (sx, sy), where (u, v) is (y, x) when transposed and (x, y) when
// not, sx = u or width - 1 - u (flipX), sy = v or height - 1 - v (flipY).
struct Placement {
    bool transpose = false, flipX = false, flipY = false;
};

Placement PlacementOf(Orientation orientation);
// `p` followed by `turns` quarter turns clockwise.
Placement Turned(Placement p, uint32_t turns);

// A rectangle in the scan and the same pixels in the picture's coordinates.
struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};
Rect ToPicture(const Rect& scanRect, const Placement& p, uint32_t scanWidth, uint32_t scanHeight);
Rect ToScan(const Rect& pictureRect, const Placement& p, uint32_t scanWidth, uint32_t scanHeight);

// Reads the picture's rectangle `r` (in picture coordinates) into `out`, in
// the picture's orientation. `scratch` holds the scan's own rectangle.
bool ReadPlaced(ScanSource& source, const Placement& p, const Rect& r, uint16_t* out, std::vector<uint16_t>& scratch);

}  // namespace zrt::develop
