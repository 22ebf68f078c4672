// Recognised text laid over a page image: what makes a scanned page
// searchable. Boxes are in the image's pixels, from its top-left corner.
#pragma once

#include <string>
#include <vector>

namespace zrt::imageio {

struct TextWord {
    std::string text;  // UTF-8
    double left = 0, top = 0, width = 0, height = 0;
    double baseline = 0;  // y of the line's baseline, pixels from the top
};

}  // namespace zrt::imageio
