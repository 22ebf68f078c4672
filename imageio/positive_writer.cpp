/*
 * Feeds the development's rows to an ImageWriter chosen by file type. The constructor fixes depth,
 * channel count and profile. begin checks that the format can hold them and creates the writer,
 * and write converts each band row by row. 8-bit output goes through a table, built once, that
 * maps every 16-bit linear value to its sRGB-encoded byte. Calls run begin, then write as often as
 * needed, then finish.
 */
#include "imageio/positive_writer.h"

#include <cmath>
#include <vector>

#include "imageio/colour_profile.h"
#include "imageio/writer_factory.h"

namespace zrt::imageio {

uint32_t PositiveBits(FileType type) { return type == FileType::Jpeg || type == FileType::Pdf ? 8 : 16; }

PositiveWriter::PositiveWriter(std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits, WriteOptions options,
                               bool grey)
    : stream_(stream), type_(type), dpi_(dpi), eightBit_(bits == 8), channels_(grey ? 1 : 3),
      options_(std::move(options)) {
    // Any profile passed in options is replaced by one matching the chosen encoding and channel
    // count.
    options_.icc = IccProfile(eightBit_ ? Encoding::Srgb : Encoding::LinearSrgb, channels_);
    if (eightBit_) {
        encode_.resize(65536);
        for (size_t v = 0; v < encode_.size(); ++v)
            encode_[v] = uint8_t(std::lround(255 * SrgbEncode(double(v) / 65535)));
    }
}

PositiveWriter::~PositiveWriter() = default;

bool PositiveWriter::begin(uint32_t width, uint32_t height) {
    const ImageFormat format{width, height, channels_, eightBit_ ? 8u : 16u, dpi_};
    // On refusal no writer is created, so finish() then returns false and error() returns this
    // reason.
    if (const std::string why = Unsupported(type_, format, options_); !why.empty()) {
        unsupported_ = why;
        return false;
    }
    writer_ = CreateImageWriter(type_);
    width_ = width;
    return writer_->begin(stream_, format, options_);
}

bool PositiveWriter::write(const uint16_t* rgb, uint32_t rows) {
    const size_t samples = size_t(width_) * channels_;
    row_.resize(samples * (eightBit_ ? 1 : 2));
    for (uint32_t y = 0; y < rows; ++y) {
        // Input keeps three samples per pixel even for grey output, so its stride is width * 3.
        const uint16_t* in = rgb + y * size_t(width_) * 3;
        // For RGB, samples is width * 3 and in[i] walks the row directly; for grey the +1 rounds
        // the mean, so 100, 101, 101 gives 303 / 3 = 101.
        for (size_t i = 0; i < samples; ++i) {
            // Grey: the mean of the three, which are equal but for rounding.
            const uint16_t v =
                channels_ == 1 ? uint16_t((in[3 * i] + in[3 * i + 1] + in[3 * i + 2] + 1) / 3) : in[i];
            if (eightBit_) {
                row_[i] = encode_[v];
            } else {
                // 16-bit samples are laid out low byte first.
                row_[2 * i] = uint8_t(v);
                row_[2 * i + 1] = uint8_t(v >> 8);
            }
        }
        // Rows go to the writer one at a time, reusing row_ for each.
        if (!writer_->writeRows(row_.data(), 1)) return false;
    }
    return true;
}

bool PositiveWriter::finish() { return writer_ && writer_->finish(); }

std::string PositiveWriter::error() const {
    if (!unsupported_.empty()) return unsupported_;
    return writer_ ? writer_->error() : "";
}

nlohmann::json PositiveJson(const std::string& path, uint32_t width, uint32_t height, uint32_t dpi, uint32_t bits,
                            uint32_t samples) {
    return {{"file", path}, {"width", width}, {"height", height}, {"dpi", dpi}, {"samples", samples}, {"bits", bits}};
}

}  // namespace zrt::imageio
