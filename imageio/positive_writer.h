// Writes a developed positive (RGB, linear light, 16 bits) in any format the
// tool writes: 16-bit linear with its profile where the format holds 16
// bits, else 8-bit sRGB. The development hands the positive over a band of
// rows at a time, and the rows go straight into the file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "develop/develop.h"
#include "imageio/image_writer.h"

namespace zrt::imageio {

// The depth a positive is written with in `type`: 8 where the format holds
// only 8 bits (sRGB), else 16 (linear).
uint32_t PositiveBits(FileType type);

// The positive's rows into `stream`, `bits` (8: sRGB, 16: linear) a sample.
class PositiveWriter final : public zrt::develop::PositiveSink {
public:
    // With `grey` the positive's channels are equal (black-and-white film):
    // the file holds one, with a grey profile.
    PositiveWriter(std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits, WriteOptions options,
                   bool grey = false);
    ~PositiveWriter() override;
    bool begin(uint32_t width, uint32_t height) override;
    bool write(const uint16_t* rgb, uint32_t rows) override;
    // After the last row; false when the file could not be finished.
    bool finish();
    // Why the positive could not be written; `unsupported` when the format
    // cannot hold it (the user's choice, not a failure of the file).
    std::string error() const;
    bool unsupported() const { return !unsupported_.empty(); }

private:
    std::FILE* stream_;
    FileType type_;
    uint32_t dpi_;
    bool eightBit_;
    uint32_t channels_;
    WriteOptions options_;
    std::unique_ptr<ImageWriter> writer_;
    std::vector<uint8_t> encode_, row_;
    uint32_t width_ = 0;
    std::string unsupported_;
};

// The file's description for --json.
nlohmann::json PositiveJson(const std::string& path, uint32_t width, uint32_t height, uint32_t dpi, uint32_t bits,
                            uint32_t samples = 3);

}  // namespace zrt::imageio
