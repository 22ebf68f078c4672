/*
 * Reads rectangles of a scan and moves rectangles between scan and picture coordinates. A
 * Placement from PlacementOf or Turned says how the picture lies in the scan. ToScan finds the
 * scan rectangle that holds a picture rectangle's pixels, and ToPicture maps back. ReadPlaced
 * reads that scan rectangle through a ScanSource and reorders its pixels into the picture's
 * orientation.
 */
#include "develop/scan_source.h"

#include <algorithm>
#include <vector>

namespace zrt::develop {

bool ImageSource::read(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t* out) {
    // The sums are taken in size_t so a large x plus w cannot wrap past the bound; any rectangle
    // reaching beyond the image is refused.
    if (size_t(x) + w > image_.width || size_t(y) + h > image_.height) return false;
    const size_t row = size_t(w) * image_.channels;
    for (uint32_t j = 0; j < h; ++j) std::copy_n(&image_.samples[image_.index(x, y + j)], row, out + j * row);
    return true;
}

Placement PlacementOf(Orientation orientation) {
    switch (orientation) {
    case Orientation::AsScanned: return {false, false, false};
    case Orientation::Transposed: return {true, false, false};
    case Orientation::MirroredLeftRight: return {false, true, false};
    case Orientation::RotatedLeft: return {true, true, false};
    case Orientation::RotatedRight: return {true, false, true};
    }
    return {};
}

// Only turns % 4 are applied. Each quarter turn makes a transposed placement untransposed with
// flipX toggled, or an untransposed one transposed with flipY toggled; AsScanned turned once gives
// {true, false, true}, which is RotatedRight.
Placement Turned(Placement p, uint32_t turns) {
    for (uint32_t k = 0; k < turns % 4; ++k)
        p = p.transpose ? Placement{false, !p.flipX, p.flipY} : Placement{true, p.flipX, !p.flipY};
    return p;
}

Rect ToPicture(const Rect& scanRect, const Placement& p, uint32_t scanWidth, uint32_t scanHeight) {
    // Undo the flips in scan coordinates first, then the transposition.
    Rect uv = scanRect;
    // Example: on a 1000-wide scan, a rectangle at x 100 of width 50 mirrors to x 850.
    if (p.flipX) uv.x = scanWidth - scanRect.x - scanRect.width;
    if (p.flipY) uv.y = scanHeight - scanRect.y - scanRect.height;
    return p.transpose ? Rect{uv.y, uv.x, uv.height, uv.width} : uv;
}

Rect ToScan(const Rect& pictureRect, const Placement& p, uint32_t scanWidth, uint32_t scanHeight) {
    const Rect& r = pictureRect;
    // The transposition comes before the flips, the reverse of ToPicture, so the two undo each
    // other for the same placement and scan size.
    Rect s = p.transpose ? Rect{r.y, r.x, r.height, r.width} : r;  // (u, v) ranges
    if (p.flipX) s.x = scanWidth - s.x - s.width;
    if (p.flipY) s.y = scanHeight - s.y - s.height;
    return s;
}

bool ReadPlaced(ScanSource& source, const Placement& p, const Rect& r, uint16_t* out, std::vector<uint16_t>& scratch) {
    const uint32_t sw = source.width(), sh = source.height(), ch = source.channels();
    const Rect s = ToScan(r, p, sw, sh);
    // With no transposition or flip, the scan rectangle is the picture rectangle, read straight
    // into out without scratch.
    if (!p.transpose && !p.flipX && !p.flipY) return source.read(s.x, s.y, s.width, s.height, out);
    scratch.resize(size_t(s.width) * s.height * ch);
    if (!source.read(s.x, s.y, s.width, s.height, scratch.data())) return false;
    // Picture pixel (i, j) of `r` lies at scan offset origin + i * di + j * dj.
    const ptrdiff_t row = ptrdiff_t(s.width) * ch, px = ch;
    ptrdiff_t du = px, dv = row, origin = 0;
    // A flipped axis starts at its last pixel and steps backwards; with flipX on a 4-pixel-wide
    // RGB rectangle, origin is 9 and du is -3.
    if (p.flipX) origin += ptrdiff_t(s.width - 1) * px, du = -px;
    if (p.flipY) origin += ptrdiff_t(s.height - 1) * row, dv = -row;
    // Transposed, the picture's i steps along the scan's v and j along u.
    const ptrdiff_t di = p.transpose ? dv : du, dj = p.transpose ? du : dv;
    // Sixteen rows at a time: turned, a row of the picture is a column of
    // the scan, and the sixteen share each cache line read along it.
    constexpr uint32_t kRows = 16;
    for (uint32_t j0 = 0; j0 < r.height; j0 += kRows) {
        const uint32_t j1 = std::min(r.height, j0 + kRows);
        for (uint32_t i = 0; i < r.width; ++i)
            for (uint32_t j = j0; j < j1; ++j)
                std::copy_n(scratch.data() + origin + ptrdiff_t(i) * di + ptrdiff_t(j) * dj, ch,
                            out + (size_t(j) * r.width + i) * ch);
    }
    return true;
}

}  // namespace zrt::develop
