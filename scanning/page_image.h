// A whole 8-bit page in memory: what OCR, line art and the print finder
// work on, where a row-by-row stream cannot do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrt::scanning {

struct PageImage {
    uint32_t width = 0, height = 0;
    uint32_t channels = 1;  // 1 grey, 3 RGB
    uint32_t dpi = 300;
    std::vector<uint8_t> pixels;  // rows of width * channels samples
    std::size_t rowBytes() const { return std::size_t{width} * channels; }
    const uint8_t* row(uint32_t y) const { return pixels.data() + rowBytes() * y; }
};

}  // namespace zrt::scanning
