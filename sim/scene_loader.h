// Reading a user's image for "scene=FILE": binary PNM (P5, P6) everywhere,
// PNG and TIFF where the build has libpng and libtiff. 8- or 16-bit samples,
// grey or RGB; an alpha channel is ignored.
//
// Encoding. An ordinary image file holds sRGB-encoded samples, and so does
// any file that says nothing about its colour: a page image or a photo
// scans back as it looks on screen. A file that says its samples are
// linear is taken as linear: PNG with gAMA 1.0, PNG or TIFF with an ICC
// profile whose tone curves are straight (the profile 16-bit scans carry).
// The model works in linear reflectance: DecodeToLinear turns the samples
// into it.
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
    bool linear = false;            // samples linear in light; else sRGB-encoded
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

// Whether an embedded ICC profile's tone curves (rTRC, gTRC, bTRC or kTRC)
// are all straight lines: a profile of linear samples. Damaged or unknown
// profiles are not linear.
bool IccProfileIsLinear(const uint8_t* data, size_t size);

// Makes the samples linear in light (decodes the sRGB curve) unless they
// already are.
void DecodeToLinear(Image& image);

}  // namespace zrt::sim
