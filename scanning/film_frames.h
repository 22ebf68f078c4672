// The steps of the film workflow that `zrtscan film` and the network
// scanner share: where a frame found on the preview is scanned, and how its
// scan is developed into a positive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "develop/develop.h"
#include "develop/film_base.h"
#include "develop/image.h"
#include "imageio/preview_image.h"
#include "scanning/frame_search.h"
#include "scanning/scan_job.h"
#include "scanning/scanner_session.h"

namespace zrt::scanning {

// The preview's pixels as an RGB image for the development library.
zrt::develop::Image16 AsImage(const imageio::PreviewImage& preview);

// Where frame `f` of `preview` is scanned at `resolution`: its window on the
// glass cut to the film area.
struct FrameWindow {
    ScanRequest request;
    bool clipped = false;  // part of the frame lies beyond the film area
    bool outside = false;  // most of it does: it is not scanned
    double beyondMm = 0;   // how far it reaches beyond the film area
};
FrameWindow WindowFor(const ScannerAreas& areas, const imageio::PreviewImage& preview,
                      const ScanRequest& previewRequest, const FoundFrame& f, uint16_t resolution);

// The film of frame `frame`: `option` (neg, pos, bw) when given, else what
// the finder saw, told apart from silver film by the base's colour.
zrt::develop::FilmType TypeFor(const std::string& option, const FoundFrame& frame,
                               const std::optional<zrt::develop::FilmBase>& base);

// The film base measured between the frames found on the preview.
std::optional<zrt::develop::FilmBase> BaseBetweenFrames(const imageio::PreviewImage& preview,
                                                        const std::vector<FoundFrame>& found);

// The development of `scan` (a frame at `dpi`) with everything automatic:
// the base measured on the preview, or else on the frame itself.
zrt::develop::DevelopSettings DefaultDevelopSettings(zrt::develop::FilmType film,
                                                     const std::optional<zrt::develop::FilmBase>& base,
                                                     zrt::develop::ScanSource& scan, uint32_t dpi);

// The preview's rectangles as the overlay draws them.
std::vector<imageio::DrawnRect> FrameRects(const std::vector<FoundFrame>& frames);

}  // namespace zrt::scanning
