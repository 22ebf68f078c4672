/*
 * Writes a JPEG file by giving the shared encoder a sink that writes to the stdio file. begin
 * builds the settings from the format and options (Exif from the metadata, ICC profile), writeRows
 * counts rows as they pass, and finish refuses an image whose count falls short of the height,
 * then flushes.
 */
#include <cerrno>
#include <cstring>

#include "imageio/image_writers.h"

namespace zrt::imageio {

bool JpegWriter::begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) {
    file_ = file;
    height_ = format.height;
    JpegSettings settings = JpegSettingsFor(format, options.quality);
    settings.exif = ExifBlock(options.metadata, format.dpi);
    settings.icc = options.icc;
    return encoder_.begin(settings, [this](const uint8_t* data, size_t bytes) {
        if (std::fwrite(data, 1, bytes, file_) == bytes) return true;
        // Only the first failure's reason is kept, so a later write's errno cannot replace it.
        if (error_.empty()) error_ = std::string("write error: ") + std::strerror(errno);
        return false;
    });
}

bool JpegWriter::writeRows(const uint8_t* data, uint32_t rows) {
    row_ += rows;
    return encoder_.writeRows(data, rows);
}

bool JpegWriter::finish() {
    if (row_ != height_) {
        error_ = "image incomplete";
        return false;
    }
    if (!encoder_.finish()) return false;
    if (std::fflush(file_) != 0) {
        error_ = std::string("write error: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zrt::imageio
