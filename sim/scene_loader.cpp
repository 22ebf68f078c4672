/*
 * Loads a scene file by its content: reads up to eight leading bytes, recognises binary PNM, PNG
 * or TIFF by signature, and passes the path to that format's reader. Resolution starts at zero, so
 * an axis a reader leaves unset takes the fallback, or kDefaultSceneDpi when the fallback is not
 * positive, for both axes. The image is checked before it replaces out.
 */
#include "sim/scene_loader.h"

#include <cstdio>
#include <cstring>

namespace zrt::sim {
namespace {

enum class Kind { Unknown, Pnm, Png, Tiff };

Kind Sniff(const unsigned char* head, size_t n) {
    // P5 and P6 are the binary greymap and pixmap; a file shorter than a signature is Unknown.
    if (n >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) return Kind::Pnm;
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
    if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) return Kind::Tiff;
    return Kind::Unknown;
}

}  // namespace

bool LoadSceneFile(const std::string& path, double fallbackDpi, Image& out, std::string& error) {
    unsigned char head[8] = {};
    size_t n = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    } else {
        error = "cannot open the file";
        return false;
    }
    Image image;
    image.dpiX = image.dpiY = 0;
    bool read = false;
    switch (Sniff(head, n)) {
    case Kind::Pnm: read = ReadPnm(path, image, error); break;
    case Kind::Png: read = ReadPng(path, image, error); break;
    case Kind::Tiff: read = ReadTiff(path, image, error); break;
    case Kind::Unknown: error = "not a binary PNM, PNG or TIFF image"; return false;
    }
    if (!read) return false;
    const double dpi = fallbackDpi > 0 ? fallbackDpi : kDefaultSceneDpi;
    // The negated test also catches a NaN resolution.
    if (!(image.dpiX > 0) || !(image.dpiY > 0)) image.dpiX = image.dpiY = dpi;
    if (!image.valid()) {
        error = "the image is empty or damaged";
        return false;
    }
    // out is written only on success; on any failure the caller's image is left as it was.
    out = std::move(image);
    return true;
}

}  // namespace zrt::sim
