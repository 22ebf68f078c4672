/*
 * Maps a calibration, given as resolution and light source, to the files that hold its shading
 * reference and its use counter, inside the user's temporary directory. It also derives how many
 * pixels a calibration line has and how a reference file is laid out. Resolutions without their
 * own file share the name kUnknownFile, and the document and film sides each have one use-counter
 * file.
 */
#include "engine/calibration/cache_names.h"

#include "platform/temp_dir.h"

namespace zrt {
namespace {

struct CacheEntry {
    int32_t resolution;
    const char* name;
};

// Document calibrations exist at 600, 1200 and 4800 dpi. Film adds a 2400 dpi file.
constexpr CacheEntry kDocumentFiles[] = {{600, "ZRT5617A.SHD"}, {1200, "ZRT5617B.SHD"}, {4800, "ZRT5617C.SHD"}};
constexpr CacheEntry kFilmFiles[] = {
    {600, "ZRT5617D.SHD"}, {1200, "ZRT5617E.SHD"}, {2400, "ZRT5617H.SHD"}, {4800, "ZRT5617F.SHD"}};
constexpr const char* kUnknownFile = "Unknown.shd";
constexpr const char* kDocumentUseCount = "ZRT5617G.SHD";
constexpr const char* kFilmUseCount = "ZRT5617I.SHD";

// Widths in units of 1/4800 inch. At 4800 dpi one unit is one pixel.
constexpr uint32_t kDocumentWidthUnits = 40832;
constexpr uint32_t kFilmWidthUnits = 6400;

std::string InTempDirectory(const char* name) {
    std::string directory = platform::UserTempDirectory();
    // An empty directory gives an empty name instead of a bare file name, so callers never open a
    // name relative to the current directory.
    if (directory.empty()) return {};
    return directory + name;
}

}  // namespace

const char* ShadingCacheBaseName(uint16_t resolution, LightSource source) {
    // The resolution is read as a signed 16-bit value, so any value above 32767 turns negative and
    // matches no entry. For example, 40000 becomes -25536 and gives kUnknownFile.
    const auto signedResolution = static_cast<int32_t>(static_cast<int16_t>(resolution));
    if (IsDocument(source)) {
        for (const auto& entry : kDocumentFiles)
            if (entry.resolution == signedResolution) return entry.name;
        return kUnknownFile;
    }
    for (const auto& entry : kFilmFiles)
        if (entry.resolution == signedResolution) return entry.name;
    return kUnknownFile;
}

const char* UseCountBaseName(LightSource source) { return IsDocument(source) ? kDocumentUseCount : kFilmUseCount; }

std::string ShadingCacheFileName(uint16_t resolution, LightSource source) {
    return InTempDirectory(ShadingCacheBaseName(resolution, source));
}

std::string UseCountFileName(LightSource source) { return InTempDirectory(UseCountBaseName(source)); }

uint32_t CalibrationPixels(uint32_t resolution, LightSource source) {
    // Multiplies before dividing so that no precision is lost. A 1200 dpi document line has 1200 ×
    // 40832 / 4800 = 10208 pixels, and a 2400 dpi film line has 3200.
    return resolution * (IsDocument(source) ? kDocumentWidthUnits : kFilmWidthUnits) / 4800;
}

ShadingFileLayout LayoutFor(uint16_t resolution, LightSource source) {
    ShadingFileLayout layout;
    layout.P = CalibrationPixels(resolution, source);
    // Only the 600 dpi document file stores four dark sub-blocks. Its P is 5104 and its Q is
    // 20416, which gives 13 + 8 × 5104 + 8 × 20416 = 204173 bytes.
    layout.Q = (IsDocument(source) && resolution == 600) ? 4 * layout.P : layout.P;
    return layout;
}

}  // namespace zrt
