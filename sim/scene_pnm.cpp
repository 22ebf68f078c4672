// Binary PNM: P5 (grey) and P6 (RGB), maxval up to 65535 (two bytes a
// sample, most significant first, above 255).
#include <cctype>
#include <cstdio>
#include <memory>

#include "sim/scene_loader.h"

namespace zrt::sim {
namespace {

// Deleter for the unique_ptr, so the file is closed on every return, the early error returns
// included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The next header number, past white space and comments.
bool HeaderNumber(std::FILE* f, unsigned long& out) {
    // Reads byte by byte: white space is skipped, and a '#' skips the rest of its line, so a
    // comment may sit between any two header numbers.
    int c = std::fgetc(f);
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#')
            while (c != EOF && c != '\n') c = std::fgetc(f);
        c = std::fgetc(f);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    unsigned long value = 0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10 + unsigned(c - '0');
        // The cap of 16777215 keeps value * 10 from overflowing and refuses absurd sizes early:
        // "20000000" fails here.
        if (value > 0xFFFFFFul) return false;
        c = std::fgetc(f);
    }
    out = value;
    // Consuming exactly that one byte matters after maxval: the sample data starts at the very
    // next byte, even when that byte is itself a white-space value.
    return c != EOF && std::isspace(c);  // one white space ends the header
}

}  // namespace

bool ReadPnm(const std::string& path, Image& out, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    std::FILE* f = file.get();
    char magic[2] = {};
    unsigned long width = 0, height = 0, maxval = 0;
    if (std::fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6') ||
        !HeaderNumber(f, width) || !HeaderNumber(f, height) || !HeaderNumber(f, maxval) || width == 0 || height == 0 ||
        maxval == 0 || maxval > 65535) {
        error = "damaged PNM header";
        return false;
    }
    const int channels = magic[1] == '6' ? 3 : 1;
    const size_t count = size_t(width) * size_t(height) * size_t(channels);
    // Dividing back catches a product that wrapped; the limit then refuses, say, a 16384 by 16384
    // P6 of 805 million samples.
    if (count / width / height != size_t(channels) || count > kMaxSceneSamples) {
        error = "image too large";
        return false;
    }
    const size_t bytesPerSample = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> row(size_t(width) * size_t(channels) * bytesPerSample);
    out.width = int(width);
    out.height = int(height);
    out.channels = channels;
    out.samples.resize(count);
    uint16_t* dst = out.samples.data();
    for (unsigned long y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size()) {
            error = "PNM data ends early";
            return false;
        }
        for (size_t i = 0; i < row.size() / bytesPerSample; ++i) {
            unsigned long v =
                bytesPerSample == 2 ? (static_cast<unsigned long>(row[2 * i]) << 8) | row[2 * i + 1] : row[i];
            // Samples above maxval are clamped, then scaled with rounding: with maxval 255, v =
            // 128 gives (128 * 65535 + 127) / 255 = 32896, and 255 gives 65535.
            if (v > maxval) v = maxval;
            *dst++ = uint16_t((v * 65535 + maxval / 2) / maxval);
        }
    }
    return true;
}

}  // namespace zrt::sim
