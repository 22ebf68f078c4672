/*
 * Turns what the preview shows into what the scanner and the development library take. AsImage
 * decodes the preview's 16-bit samples; WindowFor maps a frame's pixel box on the preview to a
 * scan window in 1/4800-inch units, cut to the film area. TypeFor, BaseBetweenFrames and
 * DefaultDevelopSettings choose the film type and the base used to invert a frame, falling back
 * from option to finder and from preview to frame. FrameRects gives the overlay its boxes in the
 * same pixel coordinates.
 */
#include "scanning/film_frames.h"

#include <algorithm>

#include "imageio/tool_error.h"
#include "scanning/units.h"

namespace zrt::scanning {

zrt::develop::Image16 AsImage(const imageio::PreviewImage& p) {
    zrt::develop::Image16 image(p.width, p.height, 3);
    for (size_t i = 0; i < image.samples.size(); ++i)
        image.samples[i] = static_cast<uint16_t>(p.pixels[2 * i] | p.pixels[2 * i + 1] << 8);
    return image;
}

FrameWindow WindowFor(const ScannerAreas& areas, const imageio::PreviewImage& preview,
                      const ScanRequest& previewRequest, const FoundFrame& f, uint16_t resolution) {
    // Preview pixels to 1/4800 inch. Film lines arrive mirrored (the last
    // pixel of the window first), so a preview column counts from the
    // window's right edge.
    const uint32_t unitsPerPixel = kUnitsPerInch / preview.dpi;
    const int64_t areaRight = int64_t(areas.filmX) + areas.filmWidth,
                  areaBottom = int64_t(areas.filmY) + areas.filmHeight;
    // The frame's window on the glass, and the part of it inside the film area.
    const int64_t x0 = int64_t(areas.filmX) + int64_t(int64_t(preview.width) - 1 - f.right) * unitsPerPixel;
    // Columns left to right are inclusive, hence the +1; rows top to bottom follow the same rule
    // below.
    const int64_t x1 = x0 + int64_t(f.right - f.left + 1) * unitsPerPixel;
    const int64_t y0 = int64_t(areas.filmY) + int64_t(f.top) * unitsPerPixel;
    const int64_t y1 = y0 + int64_t(f.bottom - f.top + 1) * unitsPerPixel;
    const int64_t cx0 = std::max<int64_t>(x0, areas.filmX), cx1 = std::min(x1, areaRight);
    const int64_t cy0 = std::max<int64_t>(y0, areas.filmY), cy1 = std::min(y1, areaBottom);
    FrameWindow w;
    w.clipped = cx0 != x0 || cx1 != x1 || cy0 != y0 || cy1 != y1;
    // Outside when less than half the frame's width or less than half its height lies inside the
    // film area.
    w.outside = cx1 - cx0 < (x1 - x0) / 2 || cy1 - cy0 < (y1 - y0) / 2;
    // Only overshoot past the right or bottom edge is measured; a frame reaching out at the left
    // or top gives 0 here.
    w.beyondMm = UnitsToMm(uint32_t(std::max<int64_t>({0, y1 - areaBottom, x1 - areaRight})));
    ScanRequest& r = w.request;
    // Everything else in the preview request carries over; only the resolution, the label and the
    // window change.
    r = previewRequest;
    r.resolution = resolution;
    r.label = "frame " + std::to_string(f.number);
    r.x = uint32_t(cx0);
    // Width and height are clamped at 0 when the frame lies wholly outside the film area.
    r.width = uint32_t(std::max<int64_t>(0, cx1 - cx0));
    r.y = uint32_t(cy0);
    r.height = uint32_t(std::max<int64_t>(0, cy1 - cy0));
    return w;
}

zrt::develop::FilmType TypeFor(const std::string& option, const FoundFrame& frame,
                               const std::optional<zrt::develop::FilmBase>& base) {
    using zrt::develop::FilmType;
    if (option == "neg") return FilmType::Negative;
    if (option == "pos") return FilmType::Positive;
    if (option == "bw") return FilmType::BlackWhite;
    // A frame the finder saw as positive stays positive; for a negative, a base that is present
    // and neutral means black-and-white, and with no base it is a colour negative.
    if (!frame.negative) return FilmType::Positive;
    // A negative without the orange mask is silver black-and-white film.
    return base && base->neutral() ? FilmType::BlackWhite : FilmType::Negative;
}

std::optional<zrt::develop::FilmBase> BaseBetweenFrames(const imageio::PreviewImage& preview,
                                                        const std::vector<FoundFrame>& found) {
    std::vector<zrt::develop::PixelRect> rects;
    // Rectangles are in preview pixels, the same grid that AsImage builds.
    for (const FoundFrame& f : found) rects.push_back({f.left, f.top, f.right, f.bottom});
    return zrt::develop::MeasureBaseBetweenFrames(AsImage(preview), rects);
}

zrt::develop::DevelopSettings DefaultDevelopSettings(zrt::develop::FilmType film,
                                                     const std::optional<zrt::develop::FilmBase>& base,
                                                     zrt::develop::ScanSource& scan, uint32_t dpi) {
    zrt::develop::DevelopSettings settings;
    settings.inversion.type = film;
    // The base measured on the preview comes first, then one estimated from the frame's own scan;
    // with neither, the frame cannot be developed and a ToolError is thrown.
    if (base) {
        settings.inversion.base = *base;
    } else if (const auto estimate = zrt::develop::EstimateBaseFromFrame(scan)) {
        settings.inversion.base = *estimate;
    } else {
        throw ToolError("cannot read the spooled frame back");
    }
    settings.cleaning.dpi = dpi;
    return settings;
}

std::vector<imageio::DrawnRect> FrameRects(const std::vector<FoundFrame>& frames) {
    std::vector<imageio::DrawnRect> rects;
    // One rectangle per frame, in the frames' order.
    for (const FoundFrame& f : frames) rects.push_back({f.left, f.top, f.right, f.bottom});
    return rects;
}

}  // namespace zrt::scanning
