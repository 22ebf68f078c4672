// Baseline JPEG through libjpeg(-turbo), written to any byte sink: the JPEG
// file writer and the PDF writer's DCT pages share it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zrt::imageio {

// Takes `bytes` bytes; false when they could not be written.
using ByteSink = std::function<bool(const uint8_t* data, size_t bytes)>;

struct JpegSettings {
    uint32_t width = 0, height = 0;
    uint32_t components = 3;  // 1 grey or 3 RGB, 8-bit samples
    uint32_t dpi = 300;
    int quality = 85;
    std::vector<uint8_t> exif;  // TIFF structure for an Exif segment, or empty
    std::vector<uint8_t> icc;   // ICC profile, or empty
};

// The settings for one page of `format`'s size, samples and resolution.
template <typename Format>
JpegSettings JpegSettingsFor(const Format& format, int quality) {
    JpegSettings settings;
    settings.width = format.width;
    settings.height = format.height;
    settings.components = format.samplesPerPixel;
    settings.dpi = format.dpi;
    settings.quality = quality;
    return settings;
}

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    bool begin(const JpegSettings& settings, ByteSink sink);
    bool writeRows(const uint8_t* data, uint32_t rows);
    bool finish();
    const std::string& error() const { return error_; }

    struct State;

private:
    void release();
    std::unique_ptr<State> state_;
    std::string error_;
};

}  // namespace zrt::imageio
