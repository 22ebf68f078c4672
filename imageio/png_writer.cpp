#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "imageio/image_writers.h"

namespace zrt::imageio {

static png_structp Png(void* p) { return static_cast<png_structp>(p); }
static png_infop Info(void* p) { return static_cast<png_infop>(p); }

// libpng's own handlers print to standard error; the writer reports through
// error() instead, which matters where nobody reads standard error (a
// server whose client went away mid-page).
static WriteSink& Sink(png_structp png) { return *static_cast<WriteSink*>(png_get_io_ptr(png)); }
static void QuietError(png_structp png, png_const_charp message) {
    if (Sink(png).libraryMessage.empty()) Sink(png).libraryMessage = message;
    png_longjmp(png, 1);
}
static void QuietWarning(png_structp, png_const_charp) {}
// Written through our own function so that a failed write keeps the
// system's reason (a full disk, a closed pipe).
static void WriteData(png_structp png, png_bytep data, size_t bytes) {
    WriteSink& sink = Sink(png);
    if (std::fwrite(data, 1, bytes, sink.file) != bytes) {
        if (sink.writeErrno == 0) sink.writeErrno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}
static void FlushData(png_structp png) {
    WriteSink& sink = Sink(png);
    if (std::fflush(sink.file) != 0 && sink.writeErrno == 0) sink.writeErrno = errno ? errno : EIO;
}

bool PngWriter::begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) {
    format_ = format;
    sink_ = WriteSink{file, 0, {}};
    if (format.samplesPerPixel != 1 && format.samplesPerPixel != 3 && format.samplesPerPixel != 4) {
        error_ = "PNG takes grey, RGB or RGBA samples";
        return false;
    }
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    info_ = png_ ? png_create_info_struct(Png(png_)) : nullptr;
    if (!info_) {
        error_ = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(Png(png_)))) {
        error_ = sink_.failure();
        return false;
    }
    png_set_write_fn(Png(png_), &sink_, WriteData, FlushData);
    const int colour = format.samplesPerPixel == 1   ? PNG_COLOR_TYPE_GRAY
                       : format.samplesPerPixel == 3 ? PNG_COLOR_TYPE_RGB
                                                     : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(Png(png_), Info(info_), format.width, format.height, static_cast<int>(format.bitsPerSample), colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (format.bitsPerSample == 8) {
        // A scan's byte samples, once filtered, are mostly small differences
        // with sensor noise in them, where string matching finds little:
        // deflate's run-length mode codes a page as small or smaller, two to
        // nine times sooner. 16-bit and line-art images keep the usual mode,
        // which makes them noticeably smaller.
        png_set_compression_strategy(Png(png_), Z_RLE);
    }
    const png_uint_32 ppm = static_cast<png_uint_32>(format.dpi / 0.0254 + 0.5);
    png_set_pHYs(Png(png_), Info(info_), ppm, ppm, PNG_RESOLUTION_METER);
    if (!options.icc.empty())
        png_set_iCCP(Png(png_), Info(info_), "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.icc.data(),
                     static_cast<png_uint_32>(options.icc.size()));
    const ImageMetadata& m = options.metadata;
    exif_ = ExifBlock(m, format.dpi);
    png_set_eXIf_1(Png(png_), Info(info_), static_cast<png_uint_32>(exif_.size()), exif_.data());
    // The keywords PNG itself defines, for readers that skip eXIf.
    std::string source = m.make + " " + m.model;
    // PNG's Creation Time is RFC 1123's "1 May 2024 12:00:00", not Exif's
    // "2024:05:01 12:00:00".
    std::string created = m.dateTime;
    int year = 0, month = 0, day = 0;
    char clock[9] = {};
    if (std::sscanf(m.dateTime.c_str(), "%4d:%2d:%2d %8s", &year, &month, &day, clock) == 4 && month >= 1 &&
        month <= 12) {
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char text[40];
        std::snprintf(text, sizeof text, "%d %s %04d %s", day, kMonths[month - 1], year, clock);
        created = text;
    }
    png_text text[3] = {};
    const char* keys[3] = {"Software", "Creation Time", "Source"};
    const std::string* values[3] = {&m.software, &created, &source};
    for (int i = 0; i < 3; ++i) {
        text[i].compression = PNG_TEXT_COMPRESSION_NONE;
        text[i].key = const_cast<char*>(keys[i]);
        text[i].text = const_cast<char*>(values[i]->c_str());
    }
    png_set_text(Png(png_), Info(info_), text, 3);
    png_write_info(Png(png_), Info(info_));
    swapped_.resize(RowBytes(format));
    return true;
}

bool PngWriter::writeRows(const uint8_t* data, uint32_t rows) {
    if (!png_) return false;
    if (setjmp(png_jmpbuf(Png(png_)))) {
        error_ = sink_.failure();
        return false;
    }
    const size_t rowBytes = RowBytes(format_);
    for (uint32_t i = 0; i < rows; ++i, ++row_) {
        const uint8_t* row = BigEndianRow(data + i * rowBytes, format_, swapped_);
        png_write_row(Png(png_), const_cast<png_bytep>(row));
    }
    return true;
}

bool PngWriter::finish() {
    if (!png_ || row_ != format_.height) {
        if (error_.empty()) error_ = "image incomplete";
        release();
        return false;
    }
    if (setjmp(png_jmpbuf(Png(png_)))) {
        error_ = sink_.failure();
        release();
        return false;
    }
    // Without the info: its text and Exif went out before the image data,
    // and libpng would write the Exif a second time after it.
    png_write_end(Png(png_), nullptr);
    release();
    return error_.empty();
}

void PngWriter::release() {
    if (png_) {
        png_structp png = Png(png_);
        png_infop info = Info(info_);
        png_destroy_write_struct(&png, info ? &info : nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }
    if (sink_.file) {
        if (std::fflush(sink_.file) != 0 && error_.empty())
            error_ = std::string("write error: ") + std::strerror(errno);
        sink_.file = nullptr;
    }
}

PngWriter::~PngWriter() { release(); }

}  // namespace zrt::imageio
