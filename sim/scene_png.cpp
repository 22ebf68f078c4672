// PNG through libpng: every bit depth and colour type is expanded to 8 or
// 16 bits of grey or RGB; alpha is dropped, the pHYs chunk gives the
// resolution, gAMA 1.0 or a linear iCCP profile marks linear samples. libpng's messages go nowhere: the reason comes
// back as text.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include "sim/scene_loader.h"

namespace zrt::sim {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct ReadContext {
    std::string message;
};

void OnError(png_structp png, png_const_charp message) {
    if (auto* context = static_cast<ReadContext*>(png_get_error_ptr(png))) context->message = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// An sRGB chunk wins over the others, as in viewers; then an ICC profile,
// then the file gamma (gAMA holds the encoding exponent: 1.0 is linear).
bool LinearPng(png_structp png, png_infop info) {
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) return false;
    png_charp name = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    int compression = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) return IccProfileIsLinear(profile, length);
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma)) return gamma > 0.99 && gamma < 1.01;
    return false;
}

}  // namespace

bool ReadPng(const std::string& path, Image& out, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    ReadContext context;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    // Whatever a longjmp may leave behind is declared before setjmp, so
    // that no destructor is skipped.
    std::vector<uint8_t> row;
    std::vector<png_bytep> rows;
    Image image;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "damaged PNG: " + context.message;
        return false;
    }
    png_init_io(png, file.get());
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int colour = png_get_color_type(png, info);
    png_set_expand(png);  // palette, low-bit grey and tRNS to 8 bits
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    if ((channels != 1 && channels != 3) || (depth != 8 && depth != 16)) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "unsupported PNG layout";
        return false;
    }
    const size_t count = size_t(width) * size_t(height) * size_t(channels);
    if (width == 0 || height == 0 || count > kMaxSceneSamples) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "image too large";
        return false;
    }
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX > 0 && resY > 0) {
        image.dpiX = resX * 0.0254;
        image.dpiY = resY * 0.0254;
    } else {
        image.dpiX = image.dpiY = 0;
    }
    image.linear = LinearPng(png, info);
    image.width = int(width);
    image.height = int(height);
    image.channels = channels;
    image.samples.resize(count);
    // Interlaced files need every row in memory; read the whole image.
    const size_t rowBytes = png_get_rowbytes(png, info);
    row.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = row.data() + size_t(y) * rowBytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    const size_t perRow = size_t(width) * size_t(channels);
    for (png_uint_32 y = 0; y < height; ++y) {
        const uint8_t* src = rows[y];
        uint16_t* dst = image.samples.data() + size_t(y) * perRow;
        for (size_t i = 0; i < perRow; ++i)
            dst[i] = depth == 16 ? uint16_t((src[2 * i] << 8) | src[2 * i + 1]) : uint16_t(src[i] * 257);
    }
    out = std::move(image);
    return true;
}

}  // namespace zrt::sim
