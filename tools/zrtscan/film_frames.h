// The first half of the film workflow, shared by `zrtscan film` and the
// network scanner: a preview of the film area, the frames the frame finder
// sees on it, and the scan window of each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/zrtscan/preview_image.h"
#include "tools/zrtscan/scan_job.h"

namespace zrtscan {

struct FoundFrame {
    int number;
    int32_t left, top, right, bottom;  // preview pixels, inclusive
    int kind;
    bool negative;
};

// A film preview as the frame finder takes it, and the scan that made it.
struct FilmPreview {
    PreviewImage image;
    ScanRequest request;
};

// Scans the whole film area at `resolution` (48-bit) into memory.
FilmPreview ScanFilmPreview(ScannerSession& session, uint16_t resolution, bool quiet, bool forceProgress);

// The frames on `image`; `settings` "" takes the shipped frame-finder settings.
std::vector<FoundFrame> FindFrames(const PreviewImage& image, const std::string& settings);

// The scan of frame `f` at `resolution`, from the preview it was found on.
ScanRequest FrameRequest(const FilmPreview& preview, const FoundFrame& f, uint16_t resolution);

nlohmann::json FramesJson(const std::vector<FoundFrame>& frames);

// The preview's rectangles as the overlay draws them.
std::vector<DrawnRect> FrameRects(const std::vector<FoundFrame>& frames);

}  // namespace zrtscan
