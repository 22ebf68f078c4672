// Reading a user's image for "scene=FILE": binary PNM (P5, P6) everywhere,
// PNG and TIFF where the build has libpng and libtiff. 8- or 16-bit samples,
// grey or RGB; an alpha channel is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrt::sim {

// A picture placed on the glass: `channels` 1 (grey) or 3 (R, G, B)
// interleaved 16-bit samples, 0 = black, 65535 = white, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    double dpiX = 300.0;
    double dpiY = 300.0;
    std::vector<uint16_t> samples;  // width * height * channels

    bool valid() const {
        return width > 0 && height > 0 && (channels == 1 || channels == 3) && dpiX > 0 && dpiY > 0 &&
               samples.size() == size_t(width) * size_t(height) * size_t(channels);
    }
};

// The largest image accepted, in samples (a 600 dpi A4 page in colour holds
// about 110 million).
constexpr size_t kMaxSceneSamples = size_t(1) << 28;
constexpr double kDefaultSceneDpi = 300;

// Reads `path`, taking the resolution from the file's own tag, else
// `fallbackDpi`. False with the reason in `error` when the file cannot be
// opened, is of an unknown or unsupported kind, or is damaged.
bool LoadSceneFile(const std::string& path, double fallbackDpi, Image& out, std::string& error);

// The readers behind it; each leaves dpiX and dpiY at 0 when the file
// carries no resolution.
bool ReadPnm(const std::string& path, Image& out, std::string& error);
bool ReadPng(const std::string& path, Image& out, std::string& error);
bool ReadTiff(const std::string& path, Image& out, std::string& error);

}  // namespace zrt::sim
