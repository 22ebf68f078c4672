/*
 * Writes an image as a binary PNM stream: begin emits the header, writeRows passes each row
 * through a conversion helper and out, and finish flushes and checks the row count. The FILE stays
 * the caller's; finish flushes it but does not close it, and clearing file_ makes later writeRows
 * and finish calls return false.
 */
#include <cerrno>
#include <cstring>

#include "imageio/image_writers.h"

namespace zrt::imageio {

bool PnmWriter::begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) {
    format_ = format;
    file_ = file;
    if (format.samplesPerPixel != 1 && format.samplesPerPixel != 3) {
        error_ = "PNM takes grey or RGB samples";
        return false;
    }
    // Only 16 bits gets maxval 65535; every other depth is written against 255.
    const unsigned maxval = format.bitsPerSample == 16 ? 65535 : 255;
    const ImageMetadata& m = options.metadata;
    const bool bilevel = format.bitsPerSample == 1;
    // 1-bit samples give P4, one sample P5 and three samples P6: 16-bit grey, for example, is P5
    // with maxval 65535.
    std::fprintf(file_, "P%c\n", bilevel ? '4' : format.samplesPerPixel == 1 ? '5' : '6');
    // The format has no metadata of its own; comments are its convention.
    std::fprintf(file_, "# %s %s, %u dpi, %s, %s\n", m.make.c_str(), m.model.c_str(), format.dpi, m.dateTime.c_str(),
                 m.software.c_str());
    std::fprintf(file_, "# %s samples\n", format.bitsPerSample == 16 ? "linear-light sRGB" : "sRGB-encoded");
    // P4 has no maxval line; its header ends with the dimensions.
    if (bilevel)
        std::fprintf(file_, "%u %u\n", format.width, format.height);
    else
        std::fprintf(file_, "%u %u\n%u\n", format.width, format.height, maxval);
    return true;
}

bool PnmWriter::writeRows(const uint8_t* data, uint32_t rows) {
    if (!file_) return false;
    const size_t rowBytes = RowBytes(format_);
    for (uint32_t i = 0; i < rows; ++i, ++row_) {
        const uint8_t* row = format_.bitsPerSample == 1 ? InvertedRow(data + i * rowBytes, rowBytes, swapped_)
                                                        : BigEndianRow(data + i * rowBytes, format_, swapped_);
        if (std::fwrite(row, 1, rowBytes, file_) != rowBytes) {
            error_ = std::string("write error: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool PnmWriter::finish() {
    if (!file_) return false;
    // A flush failure is recorded only when no earlier error is held, so error() reports the first
    // cause.
    if (std::fflush(file_) != 0 && error_.empty()) error_ = std::string("write error: ") + std::strerror(errno);
    file_ = nullptr;
    // A row count other than the height replaces any earlier message.
    if (row_ != format_.height) error_ = "image incomplete";
    return error_.empty();
}

}  // namespace zrt::imageio
