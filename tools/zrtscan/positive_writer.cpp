/*
 * Adapts the development's PositiveSink to an ImageWriter. In begin, PositiveWriter checks the
 * format and creates the writer. Each band of 16-bit RGB rows is turned into 8-bit sRGB through a
 * lookup table or into 16-bit little-endian bytes, then passed on a row at a time. DevelopInto
 * runs Develop with that sink, calls finish, and maps each failure status to a ToolError; a format
 * the type cannot hold gets exit code 2. PositiveBits picks the depth per type and PositiveJson
 * describes the result.
 */
#include "tools/zrtscan/positive_writer.h"

#include <cmath>
#include <vector>

#include "tools/zrtscan/colour_profile.h"
#include "tools/zrtscan/output_file.h"
#include "tools/zrtscan/tool_error.h"

namespace zrtscan {

namespace {

class PositiveWriter final : public zrt::develop::PositiveSink {
public:
    PositiveWriter(std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits, WriteOptions options)
        : stream_(stream), type_(type), dpi_(dpi), eightBit_(bits == 8), options_(std::move(options)) {
        // The embedded profile follows the depth: sRGB for 8-bit data, linear sRGB for 16-bit.
        options_.icc = IccProfile(eightBit_ ? Encoding::Srgb : Encoding::LinearSrgb, 3);
        if (eightBit_) {
            // Built once here so that write converts each sample by indexing with its 16-bit
            // value, instead of evaluating the curve per sample.
            encode_.resize(65536);
            for (size_t v = 0; v < encode_.size(); ++v)
                encode_[v] = uint8_t(std::lround(255 * SrgbEncode(double(v) / 65535)));
        }
    }

    bool begin(uint32_t width, uint32_t height) override {
        const ImageFormat format{width, height, 3, eightBit_ ? 8u : 16u, dpi_};
        // The refusal is recorded rather than thrown, so DevelopInto can tell a format the type
        // cannot hold from a failed write.
        if (const std::string why = Unsupported(type_, format, options_); !why.empty()) {
            unsupported_ = why;
            return false;
        }
        // write uses writer_ and width_ unchecked, so it may only follow a begin that returned
        // true.
        writer_ = CreateImageWriter(type_);
        width_ = width;
        return writer_->begin(stream_, format, options_);
    }

    bool write(const uint16_t* rgb, uint32_t rows) override {
        // Rows in `rgb` are packed three samples a pixel, so row y starts y * width * 3 samples
        // in.
        const size_t samples = size_t(width_) * 3;
        row_.resize(samples * (eightBit_ ? 1 : 2));
        for (uint32_t y = 0; y < rows; ++y) {
            const uint16_t* in = rgb + y * samples;
            for (size_t i = 0; i < samples; ++i) {
                if (eightBit_) {
                    row_[i] = encode_[in[i]];
                } else {
                    // Low byte first: the sample 0x1234 becomes the bytes 0x34, 0x12.
                    row_[2 * i] = uint8_t(in[i]);
                    row_[2 * i + 1] = uint8_t(in[i] >> 8);
                }
            }
            // Rows go to the writer one at a time, so only one converted row is held in row_.
            if (!writer_->writeRows(row_.data(), 1)) return false;
        }
        return true;
    }

    // False when begin never got as far as creating a writer.
    bool finish() { return writer_ && writer_->finish(); }
    // Why the file could not be written.
    std::string error() const { return !unsupported_.empty() ? unsupported_ : writer_ ? writer_->error() : ""; }
    bool unsupported() const { return !unsupported_.empty(); }

private:
    std::FILE* stream_;
    FileType type_;
    uint32_t dpi_;
    bool eightBit_;
    WriteOptions options_;
    std::unique_ptr<ImageWriter> writer_;
    std::vector<uint8_t> encode_, row_;
    uint32_t width_ = 0;
    std::string unsupported_;
};

}  // namespace

// JPEG and PDF are written with 8 bits; TIFF, PNG and PNM keep 16.
uint32_t PositiveBits(FileType type) { return type == FileType::Jpeg || type == FileType::Pdf ? 8 : 16; }

zrt::develop::DevelopResult DevelopInto(zrt::develop::ScanSource& scan, const zrt::develop::DevelopSettings& settings,
                                        std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits,
                                        WriteOptions options, const std::string& context) {
    PositiveWriter writer(stream, type, dpi, bits, std::move(options));
    zrt::develop::DevelopResult developed = zrt::develop::Develop(scan, settings, writer);
    switch (developed.status) {
    case zrt::develop::DevelopStatus::Done: break;
    case zrt::develop::DevelopStatus::SourceFailed: throw ToolError(context + "cannot read the spooled frame back");
    case zrt::develop::DevelopStatus::SinkFailed:
        // An unsupported combination exits with 2, the code main uses for option errors; other
        // sink failures take ToolError's default code.
        if (writer.unsupported()) throw ToolError(writer.error(), 2);
        throw ToolError(context + writer.error());
    }
    // Reached only after a Done status, since every other status has already thrown.
    if (!writer.finish()) throw ToolError(context + writer.error());
    return developed;
}

nlohmann::json PositiveJson(const std::string& path, const zrt::develop::DevelopResult& developed, uint32_t dpi,
                            uint32_t bits) {
    return {{"file", path}, {"width", developed.width}, {"height", developed.height}, {"dpi", dpi}, {"samples", 3},
            {"bits", bits}};
}

}  // namespace zrtscan
