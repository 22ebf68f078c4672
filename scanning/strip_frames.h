// The frames of a 35 mm strip told by the strip itself, for the previews on
// which the frame finder's divider search cannot tell them: a slide of a
// night sky is as black as the unexposed film between its frames, and the
// sensor shows both at its floor. Frames follow each other at the film's
// fixed pitch (38 mm, 36 mm of picture and 2 mm of unexposed film), so the
// pitch laid along the strip where it leaves the least picture outside its
// frames places every frame the strip holds, whatever the pictures show.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/preview_image.h"
#include "scanning/frame_search.h"

namespace zrt::scanning {

// The 35 mm holder's columns on the preview, right edge exclusive.
struct HolderColumns {
    int32_t left = 0, right = 0;
};

// `found` (the finder's frames on `image`, numbered as it reported them)
// completed with the strip's frames the finder missed, or replaced by the
// strip's frames when the finder's leave more picture outside them; each
// frame wholly on the preview, numbered from 1 along the strip. A frame the
// preview's edge cuts is left out. Frames of other formats than 35 mm are
// returned as found.
std::vector<FoundFrame> CompleteStripFrames(const imageio::PreviewImage& image, const HolderColumns& holder,
                                            std::vector<FoundFrame> found);

}  // namespace zrt::scanning
