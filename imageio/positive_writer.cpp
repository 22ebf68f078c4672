#include "imageio/positive_writer.h"

#include <cmath>
#include <vector>

#include "imageio/colour_profile.h"
#include "imageio/output_file.h"
#include "imageio/tool_error.h"
#include "imageio/writer_factory.h"

namespace zrt::imageio {

void WritePositiveTo(const zrt::develop::Image16& rgb, std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits,
                     WriteOptions options, const std::string& context) {
    const bool eightBit = bits == 8;
    const ImageFormat format{rgb.width, rgb.height, 3, bits, dpi};
    options.icc = IccProfile(eightBit ? Encoding::Srgb : Encoding::LinearSrgb, 3);
    if (const std::string why = Unsupported(type, format, options); !why.empty()) throw ToolError(why, 2);
    auto writer = CreateImageWriter(type);
    if (!writer->begin(stream, format, options)) throw ToolError(context + writer->error());
    std::vector<uint8_t> encode;
    if (eightBit) {
        encode.resize(65536);
        for (size_t v = 0; v < encode.size(); ++v)
            encode[v] = uint8_t(std::lround(255 * SrgbEncode(double(v) / 65535)));
    }
    std::vector<uint8_t> row(size_t(rgb.width) * 3 * (eightBit ? 1 : 2));
    bool ok = true;
    for (uint32_t y = 0; y < rgb.height && ok; ++y) {
        const uint16_t* in = &rgb.samples[rgb.index(0, y)];
        for (size_t i = 0; i < size_t(rgb.width) * 3; ++i) {
            if (eightBit) {
                row[i] = encode[in[i]];
            } else {
                row[2 * i] = uint8_t(in[i]);
                row[2 * i + 1] = uint8_t(in[i] >> 8);
            }
        }
        ok = writer->writeRows(row.data(), 1);
    }
    if (!ok || !writer->finish()) throw ToolError(context + writer->error());
}

nlohmann::json WritePositive(const zrt::develop::Image16& rgb, const std::string& path, FileType type, uint32_t dpi,
                             WriteOptions options) {
    const uint32_t bits = type == FileType::Jpeg || type == FileType::Pdf ? 8 : 16;
    OutputFile out(path, type);
    WritePositiveTo(rgb, out.stream(), type, dpi, bits, std::move(options), path + ": ");
    out.commit();
    return {{"file", path}, {"width", rgb.width}, {"height", rgb.height}, {"dpi", dpi}, {"samples", 3}, {"bits", bits}};
}

}  // namespace zrt::imageio
