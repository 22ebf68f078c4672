#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "imageio/image_writers.h"

namespace zrt::imageio {

namespace {

// libtiff over the caller's stream, which it must not close.
WriteSink& Sink(thandle_t h) { return *static_cast<WriteSink*>(h); }
std::FILE* Stream(thandle_t h) { return Sink(h).file; }
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    return static_cast<tmsize_t>(std::fread(buf, 1, static_cast<size_t>(n), Stream(h)));
}
tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t n) {
    const size_t written = std::fwrite(buf, 1, static_cast<size_t>(n), Stream(h));
    if (written != static_cast<size_t>(n) && Sink(h).writeErrno == 0) Sink(h).writeErrno = errno ? errno : EIO;
    return static_cast<tmsize_t>(written);
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    // A seek writes out the buffer, so a full disk may show here first.
    if (fseeko(Stream(h), static_cast<off_t>(off), whence) != 0) {
        if (Sink(h).writeErrno == 0) Sink(h).writeErrno = errno ? errno : EIO;
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(ftello(Stream(h)));
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) {
    const off_t at = ftello(Stream(h));
    fseeko(Stream(h), 0, SEEK_END);
    const off_t size = ftello(Stream(h));
    fseeko(Stream(h), at, SEEK_SET);
    return static_cast<toff_t>(size);
}
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages name its own functions ("TIFFAppendToStrip: ..."):
// kept for error() instead of printed, and only used when the stream gave
// no reason of its own.
int KeepMessage(TIFF*, void* sink, const char* module, const char* format, va_list args) {
    std::string& kept = static_cast<WriteSink*>(sink)->libraryMessage;
    if (kept.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        kept = std::string(module ? module : "libtiff") + ": " + text;
    }
    return 1;  // handled: libtiff's global handler stays silent
}
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

uint16_t CompressionOf(const std::string& name) {
    if (name == "deflate") return COMPRESSION_ADOBE_DEFLATE;
    if (name == "lzw") return COMPRESSION_LZW;
    if (name == "g4") return COMPRESSION_CCITTFAX4;
    return COMPRESSION_NONE;
}

}  // namespace

bool TiffWriter::begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) {
    format_ = format;
    sink_ = WriteSink{file, 0, {}};
    TIFFOpenOptions* open = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(open, KeepMessage, &sink_);
    TIFFOpenOptionsSetWarningHandlerExtR(open, IgnoreWarning, nullptr);
    // "m": no memory mapping; the stream may be a spool file.
    tiff_ = TIFFClientOpenExt("image", "wm", &sink_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                              UnmapProc, open);
    TIFFOpenOptionsFree(open);
    if (!tiff_) {
        error_ = sink_.writeErrno ? sink_.failure() : "cannot start the TIFF file";
        return false;
    }
    const uint16_t compression = CompressionOf(options.compress);
    TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, format.width);
    TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, format.height);
    TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, format.samplesPerPixel);
    TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, format.bitsPerSample);
    TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff_, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_CCITTFAX4) {
        // Neighbouring samples differ little in a scan: differencing them
        // first roughly halves the compressed size.
        TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tiff_, TIFFTAG_ZIPQUALITY, 6);
    }
    // Line art is stored as fax readers expect it: 1 for black.
    TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
                 format.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB
                 : format.bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE
                                             : PHOTOMETRIC_MINISBLACK);
    if (format.samplesPerPixel == 4 || format.samplesPerPixel == 2) {
        // The fourth sample is infrared, not transparency.
        uint16_t extra = EXTRASAMPLE_UNSPECIFIED;
        TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(format.dpi));
    TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(format.dpi));
    TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Strips of about 64 KiB: small enough to stream, large enough to compress.
    const size_t rowBytes = RowBytes(format) ? RowBytes(format) : 1;
    const uint32_t rowsPerStrip =
        compression == COMPRESSION_NONE ? 1u : static_cast<uint32_t>(std::max<size_t>(1, (64 * 1024) / rowBytes));
    TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    rowsPerStrip_ = rowsPerStrip;
    stripRows_ = 0;
    try {
        strip_.assign(size_t{rowsPerStrip} * RowBytes(format), 0);
    } catch (const std::bad_alloc&) {
        error_ = "not enough memory for a strip of the TIFF file";
        return false;
    }
    const ImageMetadata& m = options.metadata;
    if (!m.make.empty()) TIFFSetField(tiff_, TIFFTAG_MAKE, m.make.c_str());
    if (!m.model.empty()) TIFFSetField(tiff_, TIFFTAG_MODEL, m.model.c_str());
    if (!m.dateTime.empty()) TIFFSetField(tiff_, TIFFTAG_DATETIME, m.dateTime.c_str());
    TIFFSetField(tiff_, TIFFTAG_SOFTWARE, m.software.empty() ? "zrtscan" : m.software.c_str());
    if (!options.icc.empty())
        TIFFSetField(tiff_, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(options.icc.size()), options.icc.data());
    return true;
}

bool TiffWriter::writeRows(const uint8_t* data, uint32_t rows) {
    if (!tiff_) return false;
    const size_t rowBytes = RowBytes(format_);
    for (uint32_t i = 0; i < rows; ++i) {
        if (row_ == format_.height) {
            error_ = "more rows than the image's " + std::to_string(format_.height);
            return false;
        }
        // libtiff takes samples in host order and records the byte order itself.
        const uint8_t* row = data + size_t{i} * rowBytes;
        uint8_t* into = strip_.data() + size_t{stripRows_} * rowBytes;
        if (format_.bitsPerSample == 1) {
            std::transform(row, row + rowBytes, into, [](uint8_t v) { return static_cast<uint8_t>(~v); });
        } else {
            std::memcpy(into, row, rowBytes);
        }
        ++row_;
        if (++stripRows_ == rowsPerStrip_ || row_ == format_.height) {
            if (!writeStrip()) return false;
        }
    }
    return true;
}

// The gathered rows as the strip they belong to (the last may be short).
// libtiff may apply the predictor to the buffer in place: it is ours.
bool TiffWriter::writeStrip() {
    const uint32_t strip = (row_ - 1) / rowsPerStrip_;
    const auto bytes = static_cast<tmsize_t>(size_t{stripRows_} * RowBytes(format_));
    stripRows_ = 0;
    if (TIFFWriteEncodedStrip(tiff_, strip, strip_.data(), bytes) < 0) {
        error_ = sink_.failure();
        return false;
    }
    return true;
}

bool TiffWriter::finish() {
    if (!tiff_) return false;
    const bool complete = row_ == format_.height;
    const bool flushed = complete && TIFFFlush(tiff_) == 1;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    if (!complete)
        error_ = "image incomplete";
    else if (!flushed && error_.empty())
        error_ = sink_.failure();
    return complete && flushed && error_.empty();
}

TiffWriter::~TiffWriter() {
    if (tiff_) TIFFClose(tiff_);
}

}  // namespace zrt::imageio
