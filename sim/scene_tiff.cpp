// TIFF through libtiff: 8- or 16-bit grey (either photometric) or RGB,
// contiguous or planar, extra samples dropped; XResolution and
// YResolution with their unit give the resolution; an ICC profile with
// straight tone curves marks linear samples. libtiff's messages are
// taken per file, so nothing is printed and no process-wide handler of the
// host application is touched.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "sim/scene_loader.h"

namespace zrt::sim {
namespace {

// Formats the message into 256 bytes, cutting longer ones, and keeps only the first message of the
// file; returning 1 marks it handled, so libtiff does not pass it on to the global handler.
int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
    if (auto* message = static_cast<std::string*>(user)) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        if (message->empty()) *message = text;
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

bool ReadTiff(const std::string& path, Image& out, std::string& error) {
    std::string message;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        error = "out of memory";
        return false;
    }
    // The handler is set before TIFFOpenExt, so errors while the header is read are caught too;
    // `message` is declared before `tiff`, so it still exists when TIFFClose runs.
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    // Adds libtiff's first message to the reason, as in "damaged TIFF: <message>".
    auto fail = [&](const std::string& why) {
        error = message.empty() ? why : why + ": " + message;
        return false;
    };
    if (!tiff) return fail("damaged TIFF");
    TIFF* t = tiff.get();
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    // A file without a photometric tag is read as grey with 0 as black.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const int channels = grey ? 1 : 3;
    // spp < channels refuses an RGB file with fewer than three samples a pixel; grey takes the
    // first sample of each pixel and drops the rest.
    if ((bps != 8 && bps != 16) || sampleFormat != SAMPLEFORMAT_UINT || (!grey && photometric != PHOTOMETRIC_RGB) ||
        spp < channels)
        return fail("unsupported TIFF layout (8- or 16-bit grey or RGB only)");
    const size_t count = size_t(width) * size_t(height) * size_t(channels);
    // A missing width or length tag leaves 0 and is refused here.
    if (width == 0 || height == 0 || count > kMaxSceneSamples) return fail("image too large or empty");

    Image image;
    image.width = int(width);
    image.height = int(height);
    image.channels = channels;
    image.samples.resize(count);
    const tmsize_t lineBytes = TIFFScanlineSize(t);
    const size_t bytes = size_t(bps / 8);
    // Contiguous scanlines interleave all spp samples of a pixel; planar ones hold one sample a
    // pixel.
    const size_t stride = planar == PLANARCONFIG_CONTIG ? size_t(spp) : 1;
    // Keeps the reads at (x * stride + c) * bytes inside the line: an 8-bit contiguous RGBA image
    // 100 pixels wide needs at least 400 bytes.
    if (lineBytes <= 0 || size_t(lineBytes) < size_t(width) * stride * bytes) return fail("damaged TIFF");
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    // Planar files are read one plane after another; planes past the channels used are never read.
    const int planes = planar == PLANARCONFIG_CONTIG ? 1 : channels;
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(t, line.data(), y, uint16_t(plane)) < 0) return fail("damaged TIFF data");
            uint16_t* dst = image.samples.data() + size_t(y) * width * size_t(channels);
            for (uint32_t x = 0; x < width; ++x) {
                // Contiguous: every channel of the pixel comes from one line; planar: only this
                // plane's channel, stored at index plane.
                for (int c = 0; c < (planes == 1 ? channels : 1); ++c) {
                    const size_t at = (size_t(x) * stride + size_t(c)) * bytes;
                    // Multiplying by 257 widens 8 bits to full scale, 255 to 65535; 16-bit samples
                    // overwrite it.
                    uint16_t v = uint16_t(line[at] * 257);
                    if (bytes == 2) std::memcpy(&v, &line[at], 2);  // libtiff gives host order
                    // MinIsWhite is inverted so that 0 is black, as Image requires.
                    if (photometric == PHOTOMETRIC_MINISWHITE) v = uint16_t(65535 - v);
                    dst[size_t(x) * size_t(channels) + size_t(planes == 1 ? c : plane)] = v;
                }
            }
        }
    }
    uint32_t profileSize = 0;
    void* profile = nullptr;
    // Without a profile, linear stays false: the samples count as sRGB-encoded.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &profileSize, &profile))
        image.linear = IccProfileIsLinear(static_cast<const uint8_t*>(profile), profileSize);
    float resX = 0, resY = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // A unit of none gives only an aspect ratio and is ignored; centimetres are converted, so
    // 118.11 per cm gives 300 dpi.
    if (unit != RESUNIT_NONE && TIFFGetField(t, TIFFTAG_XRESOLUTION, &resX) &&
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &resY) && resX > 0 && resY > 0) {
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        image.dpiX = resX * scale;
        image.dpiY = resY * scale;
    } else {
        // 0 tells the caller the file carries no resolution, so the fallback applies.
        image.dpiX = image.dpiY = 0;
    }
    out = std::move(image);
    return true;
}

}  // namespace zrt::sim
