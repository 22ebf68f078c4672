/*
 * Finds film frames on a preview with the VORN2 frame finder and a settings file. The preview is
 * resampled to the settings' resolution by a whole ratio, and the finder is initialised and run.
 * In 35 mm holders the strip's own pitch fills in missing frames, and every edge is mapped back to
 * preview pixels. A settings key is looked up by rereading the file, and the last matching line
 * wins.
 */
#include "scanning/frame_search.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "imageio/tool_error.h"
#include "scanning/frame_settings.h"
#include "scanning/strip_frames.h"
#include "zrts5617.h"

namespace zrt::scanning {

namespace {

// A numeric key of a settings file, `fallback` when the file names none.
long SettingsValue(const std::string& settingsPath, const std::string& wanted, long fallback) {
    // A missing or unreadable file reads no lines, so the fallback is returned.
    std::ifstream in(settingsPath);
    std::string line;
    long result = fallback;
    while (std::getline(in, line)) {
        // The frame finder's own syntax: key and value apart by blanks, tabs or '='.
        for (char& ch : line)
            if (ch == '=' || ch == '\t' || ch == '\r') ch = ' ';
        std::istringstream words(line);
        std::string key;
        long value = 0;
        // Lines whose key differs, or whose value is not a number, are skipped without error.
        if (words >> key && key == wanted && words >> value) result = value;
    }
    return result;
}

}  // namespace

uint32_t SettingsResolution(const std::string& settingsPath) {
    const long resolution = SettingsValue(settingsPath, "Resolution", 300);
    // A missing, zero or negative resolution falls back to 300.
    return resolution > 0 ? uint32_t(resolution) : 300;
}

namespace {

uint16_t SampleAt(const imageio::PreviewImage& image, uint32_t x, uint32_t y, int c) {
    // Preview pixels are three little-endian 16-bit samples, six bytes each.
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 6 + 2 * size_t(c)];
    return uint16_t(p[0] | p[1] << 8);
}

void PutSample(imageio::PreviewImage& image, uint32_t x, uint32_t y, int c, uint16_t v) {
    uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 6 + 2 * size_t(c)];
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

imageio::PreviewImage ResamplePreview(const imageio::PreviewImage& image, uint32_t dpi) {
    if (image.dpi == dpi || dpi == 0) return image;
    imageio::PreviewImage out;
    out.dpi = dpi;
    // Downsampling: for example 1200 dpi to 300 dpi gives k = 4, and a width of 1003 gives 250
    // output columns, with the last 3 input columns dropped.
    if (image.dpi % dpi == 0) {
        // Each output pixel is the mean of the k x k pixels it covers; a
        // partial block at the right or bottom edge is left out.
        const uint32_t k = image.dpi / dpi;
        out.width = image.width / k;
        out.height = image.height / k;
        out.pixels.resize(size_t(out.width) * out.height * 6);
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    uint64_t sum = 0;
                    for (uint32_t j = 0; j < k; ++j)
                        for (uint32_t i = 0; i < k; ++i) sum += SampleAt(image, x * k + i, y * k + j, c);
                    // Adding half of k * k before dividing rounds the mean to the nearest value.
                    PutSample(out, x, y, c, uint16_t((sum + k * k / 2) / (k * k)));
                }
        return out;
    }
    if (dpi % image.dpi == 0) {
        const uint32_t k = dpi / image.dpi;
        out.width = image.width * k;
        out.height = image.height * k;
        // FindFrames stores width * 6 and height in 16-bit fields, so larger upsampled images are
        // refused here.
        if (out.width > 0xFFFF / 6 || out.height > 0xFFFF)
            throw ToolError("the preview is too large to search at " + std::to_string(dpi) + " dpi");
        out.pixels.resize(size_t(out.width) * out.height * 6);
        // Upsampling repeats each preview pixel over a k by k block.
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x)
                std::memcpy(&out.pixels[(size_t(y) * out.width + x) * 6],
                            &image.pixels[(size_t(y / k) * image.width + x / k) * 6], 6);
        return out;
    }
    throw ToolError("a preview at " + std::to_string(image.dpi) + " dpi cannot be searched with settings for " +
                        std::to_string(dpi) + " dpi (the resolutions need a whole ratio)",
                    2);
}

std::vector<FoundFrame> FindFrames(const imageio::PreviewImage& original, const std::string& settings) {
    const std::string path = settings.empty() ? DefaultFrameSettingsPath() : settings;
    if (path.empty()) throw ToolError("no frame-finder settings found (give --settings FILE)");
    // The finder is initialised with the settings file before every search.
    const int32_t init = VORN2_Initialize(path.c_str());
    if (init != 0) throw ToolError("VORN2_Initialize failed: " + std::to_string(init) + " (" + path + ")");
    const uint32_t searchDpi = SettingsResolution(path);
    const imageio::PreviewImage image = ResamplePreview(original, searchDpi);
    VORN2_IMAGE_INFO info{};
    // These 16-bit casts rely on the size limit checked in ResamplePreview.
    info.width = static_cast<uint16_t>(image.width);
    info.height = static_cast<uint16_t>(image.height);
    info.xres = info.yres = static_cast<uint16_t>(image.dpi);
    info.stride = static_cast<uint16_t>(image.width * 6);
    VORN2_SEARCH_RESULT result{};
    const int32_t found = VORN2_SearchOnPreview(&info, image.pixels.data(), &result, 3);
    if (found == ZRTS_NO_HOLDER) throw ToolError("VORN2_SearchOnPreview: no film holder recognised on the preview");
    if (found != 0) throw ToolError("VORN2_SearchOnPreview failed: " + std::to_string(found));
    // Back to the preview's pixels: a searched pixel covers k preview
    // pixels when the preview was finer, a k-th of one when it was coarser.
    const auto back = [&](int32_t v, bool lastEdge) {
        if (original.dpi >= searchDpi) {
            const int32_t k = int32_t(original.dpi / searchDpi);
            // For a finer preview with k = 4, edge 10 maps to 40 as a left or top edge and to 43
            // as a right or bottom edge, covering the whole block.
            return lastEdge ? (v + 1) * k - 1 : v * k;
        }
        const int32_t k = int32_t(searchDpi / original.dpi);
        // For a coarser preview this is division rounded toward negative infinity: -5 with k = 4
        // gives -2, and 5 gives 1.
        return v >= 0 ? v / k : -((-v + k - 1) / k);
    };
    std::vector<FoundFrame> searched;
    // The count is also capped at ZRTS_MAX_FRAMES, the bound on the entries read from
    // result.frame.
    for (unsigned i = 0; i < result.count && i < ZRTS_MAX_FRAMES; ++i) {
        const VORN2_FRAME& f = result.frame[i];
        searched.push_back(
            {f.number, f.x, f.y, f.x + f.width - 1, f.y + f.height - 1, f.kind, f.polarity == ZRTS_POLARITY_NEGATIVE});
    }
    // The 35 mm holder of the settings, in which the strip's own pitch
    // places the frames the dividers did not show.
    const HolderColumns holder{int32_t(SettingsValue(path, "Sleeve.left", 0)),
                               int32_t(SettingsValue(path, "Sleeve.right", long(image.width) - 1)) + 1};
    // Completion runs on the searched image, so the completed frames are still in search pixels
    // when they are mapped back.
    if (SettingsValue(path, "SleeveNumber", 0) > 0) searched = CompleteStripFrames(image, holder, searched);
    std::vector<FoundFrame> frames;
    for (const FoundFrame& f : searched)
        frames.push_back({f.number, back(f.left, false), back(f.top, false), back(f.right, true), back(f.bottom, true),
                          f.kind, f.negative});
    return frames;
}

}  // namespace zrt::scanning
