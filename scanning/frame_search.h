// The frame finder run on a preview of any resolution: its settings
// describe the film window in pixels of one resolution (their
// `Resolution`), so the preview is brought to that resolution for the
// search and the frames are taken back to the preview's pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/preview_image.h"

namespace zrt::scanning {

struct FoundFrame {
    int number;
    int32_t left, top, right, bottom;  // preview pixels, inclusive
    int kind;
    bool negative;
};

// The `Resolution` a settings file is written for (300 when it names none).
uint32_t SettingsResolution(const std::string& settingsPath);

// `image` at `dpi`: averaged down or repeated up by a whole factor; throws
// ToolError when the two resolutions have no whole ratio.
imageio::PreviewImage ResamplePreview(const imageio::PreviewImage& image, uint32_t dpi);

// The frames on `image`, in its own pixels; `settings` empty for the default file.
std::vector<FoundFrame> FindFrames(const imageio::PreviewImage& image, const std::string& settings);

}  // namespace zrt::scanning
