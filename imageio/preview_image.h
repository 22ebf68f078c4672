// A 48-bit preview held in memory, as the frame finder takes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imageio/image_writer.h"

namespace zrt::imageio {

struct PreviewImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dpi = 300;
    std::vector<uint8_t> pixels;  // R, G, B little-endian u16 per pixel, rows 6 x width apart
};

// Reads an RGB TIFF of 16-bit samples (8-bit samples are widened).
PreviewImage ReadPreviewTiff(const std::string& path);

// The preview reduced to 8 bits with the rectangles drawn in, as PNG.
struct DrawnRect {
    int32_t left, top, right, bottom;  // inclusive
};
// Writes the overlay with `writer` (begun, written and finished) to `stream`;
// throws ToolError.
void WriteOverlay(const PreviewImage& image, const std::vector<DrawnRect>& rects, ImageWriter& writer,
                  std::FILE* stream);
void WriteOverlayPng(const PreviewImage& image, const std::vector<DrawnRect>& rects, const std::string& path,
                     bool replace = true);

}  // namespace zrt::imageio
