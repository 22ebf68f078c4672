// zrtscan run as a user runs it, and the 16-bit RGB TIFF files it writes
// read back, for the tests that judge its output.
#pragma once

#include <tiffio.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zrt::test {

// Runs build/bin/zrtscan with `args` (a shell command line) and the
// engine's temporary files in `tempDir`; its standard output.
inline std::string RunZrtscan(const std::string& args, const std::string& tempDir, int* exitCode) {
    const std::string command = "TMPDIR=" + tempDir + " " + std::string(ZRT_TEST_BINARY_DIR) + "/bin/zrtscan " + args;
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (out && std::fgets(buffer, sizeof buffer, out.get())) text += buffer;
    const int status = out ? pclose(out.release()) : -1;
    *exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

struct Rgb16 {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> samples;  // R, G, B
    double at(uint32_t x, uint32_t y, int c) const { return samples[(size_t(y) * width + x) * 3 + size_t(c)]; }
};

// An RGB TIFF of 16-bit samples; empty when the file is missing or another kind.
inline Rgb16 ReadRgb16(const std::string& path) {
    Rgb16 image;
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    uint16_t spp = 0, bits = 0;
    if (!tiff) return image;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    if ((spp != 3 && spp != 1) || bits != 16) return Rgb16{};
    image.samples.resize(size_t(image.width) * image.height * 3);
    // A grey file (black-and-white film) is read as three equal channels.
    std::vector<uint16_t> row(size_t(image.width) * spp);
    for (uint32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tiff.get(), row.data(), y) < 0) return Rgb16{};
        uint16_t* out = &image.samples[size_t(y) * image.width * 3];
        for (size_t i = 0; i < size_t(image.width) * 3; ++i) out[i] = spp == 3 ? row[i] : row[i / 3];
    }
    return image;
}

}  // namespace zrt::test
