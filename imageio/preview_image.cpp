/*
 * Loads an RGB TIFF into the 48-bit little-endian buffer a PreviewImage holds, and writes a copy
 * reduced to 8 bits with rectangle outlines drawn in red. ReadPreviewTiff widens 8-bit samples and
 * keeps the first three samples of each pixel. WriteOverlay takes the high byte of each sample,
 * plots the outlines and drives the writer it is given. WriteOverlayPng picks that writer from the
 * file name and commits the output only after a full write.
 */
#include "imageio/preview_image.h"

#include <tiffio.h>

#include <algorithm>

#include "imageio/output_file.h"
#include "imageio/tool_error.h"
#include "imageio/writer_factory.h"

namespace zrt::imageio {

PreviewImage ReadPreviewTiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) throw ToolError("cannot read TIFF " + path);
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bits = 8;
    float xres = 300;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // A missing XRESOLUTION falls back to 300; the value is rounded when stored, so 299.6 gives
    // 300.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres) != 1) xres = 300;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // More than three samples per pixel are accepted and the extras skipped. Width is capped so a
    // row of width * 6 bytes stays within 0xFFFF, and height is capped at 0xFFFF.
    if (spp < 3 || (bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG || width == 0 || height == 0 ||
        width > 0xFFFF / 6 || height > 0xFFFF) {
        TIFFClose(tiff);
        throw ToolError(path + ": expected an RGB TIFF with 8 or 16 bits per sample");
    }
    PreviewImage image;
    image.width = width;
    image.height = height;
    image.dpi = static_cast<uint32_t>(xres + 0.5f);
    image.pixels.resize(static_cast<size_t>(width) * height * 6);
    std::vector<uint8_t> line(TIFFScanlineSize(tiff));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
            TIFFClose(tiff);
            throw ToolError(path + ": read error");
        }
        uint8_t* out = &image.pixels[static_cast<size_t>(y) * width * 6];
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint16_t v;
                if (bits == 16) {
                    // libtiff hands 16-bit samples back in host byte order.
                    v = reinterpret_cast<const uint16_t*>(line.data())[x * spp + c];
                } else {
                    // Multiplying by 257 spreads 0..255 over 0..65535: 255 becomes 65535 and 128
                    // becomes 32896.
                    v = static_cast<uint16_t>(line[x * spp + c] * 257);
                }
                out[6 * x + 2 * c] = static_cast<uint8_t>(v);
                out[6 * x + 2 * c + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    TIFFClose(tiff);
    return image;
}

void WriteOverlay(const PreviewImage& image, const std::vector<DrawnRect>& rects, ImageWriter& writer,
                  std::FILE* stream) {
    std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
    // Keeps each sample's high byte: 0x1234 becomes 0x12.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = image.pixels[2 * i + 1];
    auto plot = [&](int32_t x, int32_t y) {
        // Points off the image are dropped, so a rectangle may cross the image's edges.
        if (x < 0 || y < 0 || x >= static_cast<int32_t>(image.width) || y >= static_cast<int32_t>(image.height)) return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
        p[0] = 255;
        p[1] = 0;
        p[2] = 0;
    };
    for (const DrawnRect& r : rects) {
        for (int32_t x = r.left; x <= r.right; ++x) {
            plot(x, r.top);
            plot(x, r.bottom);
        }
        for (int32_t y = r.top; y <= r.bottom; ++y) {
            plot(r.left, y);
            plot(r.right, y);
        }
    }
    WriteOptions options;
    options.metadata.software = "zrtscan";
    // The calls short-circuit: the first one that fails stops the rest, and its reason comes from
    // writer.error().
    if (!writer.begin(stream, {image.width, image.height, 3, 8, image.dpi}, options) ||
        !writer.writeRows(rgb.data(), image.height) || !writer.finish())
        throw ToolError("overlay: " + writer.error());
}

void WriteOverlayPng(const PreviewImage& image, const std::vector<DrawnRect>& rects, const std::string& path,
                     bool replace) {
    const std::optional<FileType> type = FileTypeFromName(path);
    if (!type || *type == FileType::Pdf) throw ToolError("overlay: use a .png, .tiff, .jpeg or .pnm name", 2);
    OutputFile out(path, *type, replace);
    auto writer = CreateImageWriter(*type);
    try {
        WriteOverlay(image, rects, *writer, out.stream());
    } catch (const ToolError&) {
        // The path replaces the "overlay: " prefix, and the writer's reason is kept.
        throw ToolError(path + ": " + writer->error());
    }
    // Reached only when the overlay was written in full.
    out.commit();
}

}  // namespace zrt::imageio
