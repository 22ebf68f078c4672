// Writes test images for the virtual scanner's "scene=FILE": binary PNM
// always, PNG and TIFF (with their resolution tags) where the build reads
// them. Header-only, so that the library tests, which link nothing of the
// project but its libraries, can use it too.
#pragma once

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/scene_loader.h"

#if defined(ZRT_SIM_HAVE_PNG)
#include <png.h>
#endif
#if defined(ZRT_SIM_HAVE_TIFF)
#include <tiffio.h>
#endif

namespace zrt::test {

// A 16-bit sample of linear light `v` (0..1) as a scene file holds it: the
// virtual scanner reads files without colour information as sRGB-encoded.
inline uint16_t SrgbSample(double v) {
    // Clamps first, so light outside 0..1 is written as black or white instead of wrapping in the
    // integer cast.
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    // The sRGB transfer curve: linear below 0.0031308, a 1/2.4 power above it; v = 0.5 gives e ≈
    // 0.7354, stored as about 48192.
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return uint16_t(std::lround(e * 65535));
}

// Image samples are always 16-bit, whatever `bits` asks for: an 8-bit file gets only the high byte
// of each sample, and a 16-bit file gets both bytes, high first, as binary PNM requires. Returns
// false when the file cannot be opened or closed.
inline bool WritePnm(const std::string& path, const sim::Image& image, int bits) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // P6 for three channels and P5 otherwise; the maxval of 65535 or 255 is how a reader learns
    // the sample depth.
    std::fprintf(f, "P%c\n# scene\n%d %d\n%d\n", image.channels == 3 ? '6' : '5', image.width, image.height,
                 bits == 16 ? 65535 : 255);
    for (uint16_t v : image.samples) {
        if (bits == 16) std::fputc(v >> 8, f);
        std::fputc(bits == 16 ? (v & 0xFF) : (v >> 8), f);
    }
    return std::fclose(f) == 0;
}

// What a PNG or TIFF may say about its colour.
struct ColourTags {
    double gamma = 0;          // PNG gAMA: the file gamma (1.0 linear); 0 none
    std::vector<uint8_t> icc;  // an embedded ICC profile; empty none
};

#if defined(ZRT_SIM_HAVE_PNG)
// Writes the samples row by row, in the same interleaved order that WritePnm uses, and adds the
// resolution and any colour tags before the header goes out.
inline bool WritePngWith(const std::string& path, const sim::Image& image, int bits, const ColourTags& tags) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(image.width) * size_t(image.channels) * size_t(bits / 8));
    // libpng reports an error by jumping back here, so any failure after this point frees the
    // write structures, closes the file and returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(image.width), uint32_t(image.height), bits,
                 image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // pHYs counts pixels per metre: 300 dpi / 0.0254 = 11811.02, which the +0.5 rounds to 11811.
    png_set_pHYs(png, info, uint32_t(image.dpiX / 0.0254 + 0.5), uint32_t(image.dpiY / 0.0254 + 0.5),
                 PNG_RESOLUTION_METER);
    // Each tag is written only when asked for, so the empty ColourTags that WritePng passes leaves
    // a file with no colour information, which the scanner reads as sRGB.
    if (tags.gamma > 0) png_set_gAMA(png, info, tags.gamma);
    if (!tags.icc.empty())
        png_set_iCCP(png, info, "scene", PNG_COMPRESSION_TYPE_BASE, tags.icc.data(), png_uint_32(tags.icc.size()));
    png_write_info(png, info);
    const size_t perRow = size_t(image.width) * size_t(image.channels);
    for (int y = 0; y < image.height; ++y) {
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t v = image.samples[size_t(y) * perRow + i];
            // PNG stores 16-bit samples high byte first; an 8-bit row keeps only the high byte.
            if (bits == 16) {
                row[2 * i] = uint8_t(v >> 8);
                row[2 * i + 1] = uint8_t(v);
            } else {
                row[i] = uint8_t(v >> 8);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}
inline bool WritePng(const std::string& path, const sim::Image& image, int bits) {
    return WritePngWith(path, image, bits, {});
}
#endif

#if defined(ZRT_SIM_HAVE_TIFF)
inline bool WriteTiffWith(const std::string& path, const sim::Image& image, int bits, const ColourTags& tags) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Resolution is given per centimetre: 300 dpi becomes 118.11.
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(image.dpiX / 2.54));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(image.dpiY / 2.54));
    if (!tags.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(tags.icc.size()), tags.icc.data());
    const size_t perRow = size_t(image.width) * size_t(image.channels);
    std::vector<uint8_t> row(perRow * size_t(bits / 8));
    bool ok = true;
    for (int y = 0; y < image.height && ok; ++y) {
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t v = image.samples[size_t(y) * perRow + i];
            // 16-bit samples are copied in the machine's own byte order, which is the order
            // libtiff's scanline writer takes.
            if (bits == 16)
                std::memcpy(&row[2 * i], &v, 2);
            else
                row[i] = uint8_t(v >> 8);
        }
        // A failed scanline ends the loop, but the file is still closed below; only the scanline
        // results decide the return value.
        ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}
inline bool WriteTiff(const std::string& path, const sim::Image& image, int bits) {
    return WriteTiffWith(path, image, bits, {});
}
#endif

}  // namespace zrt::test
