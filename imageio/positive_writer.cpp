#include "imageio/positive_writer.h"

#include <cmath>
#include <vector>

#include "imageio/colour_profile.h"
#include "imageio/writer_factory.h"

namespace zrt::imageio {

uint32_t PositiveBits(FileType type) { return type == FileType::Jpeg || type == FileType::Pdf ? 8 : 16; }

PositiveWriter::PositiveWriter(std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits, WriteOptions options)
    : stream_(stream), type_(type), dpi_(dpi), eightBit_(bits == 8), options_(std::move(options)) {
    options_.icc = IccProfile(eightBit_ ? Encoding::Srgb : Encoding::LinearSrgb, 3);
    if (eightBit_) {
        encode_.resize(65536);
        for (size_t v = 0; v < encode_.size(); ++v)
            encode_[v] = uint8_t(std::lround(255 * SrgbEncode(double(v) / 65535)));
    }
}

PositiveWriter::~PositiveWriter() = default;

bool PositiveWriter::begin(uint32_t width, uint32_t height) {
    const ImageFormat format{width, height, 3, eightBit_ ? 8u : 16u, dpi_};
    if (const std::string why = Unsupported(type_, format, options_); !why.empty()) {
        unsupported_ = why;
        return false;
    }
    writer_ = CreateImageWriter(type_);
    width_ = width;
    return writer_->begin(stream_, format, options_);
}

bool PositiveWriter::write(const uint16_t* rgb, uint32_t rows) {
    const size_t samples = size_t(width_) * 3;
    row_.resize(samples * (eightBit_ ? 1 : 2));
    for (uint32_t y = 0; y < rows; ++y) {
        const uint16_t* in = rgb + y * samples;
        for (size_t i = 0; i < samples; ++i) {
            if (eightBit_) {
                row_[i] = encode_[in[i]];
            } else {
                row_[2 * i] = uint8_t(in[i]);
                row_[2 * i + 1] = uint8_t(in[i] >> 8);
            }
        }
        if (!writer_->writeRows(row_.data(), 1)) return false;
    }
    return true;
}

bool PositiveWriter::finish() { return writer_ && writer_->finish(); }

std::string PositiveWriter::error() const {
    if (!unsupported_.empty()) return unsupported_;
    return writer_ ? writer_->error() : "";
}

nlohmann::json PositiveJson(const std::string& path, uint32_t width, uint32_t height, uint32_t dpi, uint32_t bits) {
    return {{"file", path}, {"width", width}, {"height", height}, {"dpi", dpi}, {"samples", 3}, {"bits", bits}};
}

}  // namespace zrt::imageio
