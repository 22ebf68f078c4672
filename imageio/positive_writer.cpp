#include "imageio/positive_writer.h"

#include <cmath>
#include <vector>

#include "imageio/colour_profile.h"
#include "imageio/output_file.h"
#include "imageio/tool_error.h"
#include "imageio/writer_factory.h"

namespace zrt::imageio {

void WritePositiveTo(const zrt::develop::Image16& rgb, std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits,
                     WriteOptions options, const std::string& context, bool grey) {
    const bool eightBit = bits == 8;
    const uint32_t channels = grey ? 1 : 3;
    const ImageFormat format{rgb.width, rgb.height, channels, bits, dpi};
    options.icc = IccProfile(eightBit ? Encoding::Srgb : Encoding::LinearSrgb, channels);
    if (const std::string why = Unsupported(type, format, options); !why.empty()) throw ToolError(why, 2);
    auto writer = CreateImageWriter(type);
    if (!writer->begin(stream, format, options)) throw ToolError(context + writer->error());
    std::vector<uint8_t> encode;
    if (eightBit) {
        encode.resize(65536);
        for (size_t v = 0; v < encode.size(); ++v)
            encode[v] = uint8_t(std::lround(255 * SrgbEncode(double(v) / 65535)));
    }
    std::vector<uint8_t> row(size_t(rgb.width) * channels * (eightBit ? 1 : 2));
    bool ok = true;
    for (uint32_t y = 0; y < rgb.height && ok; ++y) {
        const uint16_t* in = &rgb.samples[rgb.index(0, y)];
        for (size_t i = 0; i < size_t(rgb.width) * channels; ++i) {
            // Grey: the mean of the three, which are equal but for rounding.
            const uint16_t v = grey ? uint16_t((in[3 * i] + in[3 * i + 1] + in[3 * i + 2] + 1) / 3) : in[i];
            if (eightBit) {
                row[i] = encode[v];
            } else {
                row[2 * i] = uint8_t(v);
                row[2 * i + 1] = uint8_t(v >> 8);
            }
        }
        ok = writer->writeRows(row.data(), 1);
    }
    if (!ok || !writer->finish()) throw ToolError(context + writer->error());
}

nlohmann::json WritePositive(const zrt::develop::Image16& rgb, const std::string& path, FileType type, uint32_t dpi,
                             WriteOptions options, bool grey) {
    const uint32_t bits = type == FileType::Jpeg || type == FileType::Pdf ? 8 : 16;
    OutputFile out(path, type);
    WritePositiveTo(rgb, out.stream(), type, dpi, bits, std::move(options), path + ": ", grey);
    out.commit();
    return {{"file", path}, {"width", rgb.width},      {"height", rgb.height},
            {"dpi", dpi},   {"samples", grey ? 1 : 3}, {"bits", bits}};
}

}  // namespace zrt::imageio
