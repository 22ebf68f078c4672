// Images the film developer works on: 16-bit samples, interleaved, rows one
// after another. Scans arrive as RGB or RGBI (the infrared as a fourth
// sample); positives leave as RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrt::develop {

struct Image16 {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<uint16_t> samples;  // width * height * channels

    Image16() = default;
    Image16(uint32_t w, uint32_t h, uint32_t c) : width(w), height(h), channels(c), samples(size_t(w) * h * c) {}

    size_t index(uint32_t x, uint32_t y, uint32_t c = 0) const { return (size_t(y) * width + x) * channels + c; }
    uint16_t at(uint32_t x, uint32_t y, uint32_t c) const { return samples[index(x, y, c)]; }
    uint16_t& at(uint32_t x, uint32_t y, uint32_t c) { return samples[index(x, y, c)]; }
    size_t pixels() const { return size_t(width) * height; }
};

// A rectangle in pixels, edges inclusive (as the frame finder reports them).
struct PixelRect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    int32_t width() const { return right - left + 1; }
    int32_t height() const { return bottom - top + 1; }
};

}  // namespace zrt::develop
