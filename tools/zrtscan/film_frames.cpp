/*
 * Finds the frames on a strip of film: a 48-bit preview of the film area is scanned into memory,
 * handed to the VORN2 frame finder, and each frame it finds is turned back into a scan window.
 * FilmPreview keeps the preview image together with the request that made it, so FrameRequest can
 * place preview pixels relative to that window. FramesJson and FrameRects show the same frames for
 * the summary and for the overlay.
 */
#include "tools/zrtscan/film_frames.h"

#include <algorithm>

#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/film_scan.h"
#include "tools/zrtscan/tool_error.h"
#include "zrts5617.h"

namespace zrtscan {

FilmPreview ScanFilmPreview(ScannerSession& session, uint16_t resolution, bool quiet, bool forceProgress) {
    FilmPreview preview;
    preview.request = BuildRequest(session.areas(), ScanSource::Film, resolution, 48, std::nullopt, quiet);
    preview.request.label = "preview";
    preview.request.forceProgress = forceProgress;
    // The preview stays in memory: at preview resolution it is a few MiB.
    const ScanGeometry g = PrepareScan(session, preview.request);
    PreviewImage& image = preview.image;
    image.width = g.pixels;
    image.height = g.lines;
    image.dpi = resolution;
    // The preview's rows are appended in order as they arrive, so the buffer ends up holding
    // exactly lineBytes × lines bytes.
    image.pixels.reserve(static_cast<size_t>(g.lineBytes) * g.lines);
    RunScan(preview.request, g, [&](const uint8_t* data, uint32_t rows) {
        image.pixels.insert(image.pixels.end(), data, data + static_cast<size_t>(rows) * g.lineBytes);
    });
    return preview;
}

std::vector<FoundFrame> FindFrames(const PreviewImage& image, const std::string& settings) {
    // An empty `settings` falls back to the default path; if no default exists either, this stops.
    const std::string path = settings.empty() ? DefaultFrameSettingsPath() : settings;
    if (path.empty()) throw ToolError("no frame-finder settings found (give --settings FILE)");
    const int32_t init = VORN2_Initialize(path.c_str());
    if (init != 0) throw ToolError("VORN2_Initialize failed: " + std::to_string(init) + " (" + path + ")");
    VORN2_IMAGE_INFO info{};
    info.width = static_cast<uint16_t>(image.width);
    info.height = static_cast<uint16_t>(image.height);
    info.xres = info.yres = static_cast<uint16_t>(image.dpi);
    // 6 bytes per pixel: 3 samples of 16 bits, as the preview is 48-bit.
    info.stride = static_cast<uint16_t>(image.width * 6);
    VORN2_SEARCH_RESULT result{};
    const int32_t found = VORN2_SearchOnPreview(&info, image.pixels.data(), &result, 3);
    if (found == 225) throw ToolError("VORN2_SearchOnPreview: no film holder recognised on the preview");
    if (found != 0) throw ToolError("VORN2_SearchOnPreview failed: " + std::to_string(found));
    std::vector<FoundFrame> frames;
    // At most ZRTS_MAX_FRAMES frames are taken, whatever count the finder reports.
    for (unsigned i = 0; i < result.count && i < ZRTS_MAX_FRAMES; ++i) {
        const VORN2_FRAME& f = result.frame[i];
        // Width and height become inclusive edges: x 10 with a width of 100 gives right 109.
        frames.push_back({f.number, f.x, f.y, f.x + f.width - 1, f.y + f.height - 1, f.kind, f.polarity == 256});
    }
    return frames;
}

nlohmann::json FramesJson(const std::vector<FoundFrame>& frames) {
    nlohmann::json list = nlohmann::json::array();
    for (const FoundFrame& f : frames)
        list.push_back({{"number", f.number},
                        {"left", f.left},
                        {"top", f.top},
                        {"right", f.right},
                        {"bottom", f.bottom},
                        {"kind", f.kind},
                        {"polarity", f.negative ? "negative" : "positive"}});
    return list;
}

ScanRequest FrameRequest(const FilmPreview& preview, const FoundFrame& f, uint16_t resolution) {
    // Preview pixels to 1/4800 inch. Film lines arrive mirrored (the last
    // pixel of the window first), so a preview column counts from the
    // window's right edge.
    const uint32_t unitsPerPixel = 4800 / preview.image.dpi;
    ScanRequest r = preview.request;
    r.resolution = resolution;
    r.label = "frame " + std::to_string(f.number);
    const int32_t leftPx = static_cast<int32_t>(preview.image.width) - 1 - f.right;
    // A negative edge is clamped to the window's own edge.
    r.x = preview.request.x + static_cast<uint32_t>(std::max(0, leftPx)) * unitsPerPixel;
    r.width = static_cast<uint32_t>(f.right - f.left + 1) * unitsPerPixel;
    r.y = preview.request.y + static_cast<uint32_t>(std::max(0, f.top)) * unitsPerPixel;
    r.height = static_cast<uint32_t>(f.bottom - f.top + 1) * unitsPerPixel;
    return r;
}

std::vector<DrawnRect> FrameRects(const std::vector<FoundFrame>& frames) {
    std::vector<DrawnRect> rects;
    for (const FoundFrame& f : frames) rects.push_back({f.left, f.top, f.right, f.bottom});
    return rects;
}

}  // namespace zrtscan
