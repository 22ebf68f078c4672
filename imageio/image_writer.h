// Streams an image to an open file row by row, in one of the formats the
// tool writes: memory stays flat whatever the image size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/file_format.h"
#include "imageio/image_metadata.h"
#include "imageio/text_layer.h"

namespace zrt::imageio {

struct ImageFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t samplesPerPixel = 1;  // 1 grey, 3 RGB, 4 RGB + an extra (infrared) sample
    uint32_t bitsPerSample = 8;    // 1, 8 or 16; 16-bit samples arrive little-endian, 1-bit packed with 1 white
    uint32_t dpi = 300;
};

// How the file is written, beside the pixels themselves.
struct WriteOptions {
    std::string compress = "none";  // TIFF: none, deflate, lzw, g4 (1-bit); PDF: deflate (else JPEG for 8-bit)
    int quality = 85;               // JPEG, 1..100
    std::vector<uint8_t> icc;       // embedded colour profile; empty for none
    ImageMetadata metadata;
};

class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    // Starts the image in `file`, which stays the caller's: the writer
    // flushes but never closes it. `file` may be a pipe for every format
    // but TIFF, which must be able to seek.
    virtual bool begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) = 0;
    // Writes `rows` whole rows of the declared format.
    virtual bool writeRows(const uint8_t* data, uint32_t rows) = 0;
    // Ends the current page and starts another of `format` (PDF only).
    virtual bool nextPage(const ImageFormat&) { return false; }
    // Lays words, invisible but searchable, over the current page (PDF only).
    virtual bool setPageText(const std::vector<TextWord>&) { return false; }
    // Finishes the file; false when anything could not be written.
    virtual bool finish() = 0;
    virtual std::string error() const = 0;
};

// Why `type` cannot hold `format` with `options`, or "" when it can.
std::string Unsupported(FileType type, const ImageFormat& format, const WriteOptions& options);

}  // namespace zrt::imageio
