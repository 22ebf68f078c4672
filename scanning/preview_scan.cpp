/*
 * Scans a preview into memory by appending each streamed chunk of lines to one buffer.
 * ResamplePreview then brings the image to the requested resolution; it throws when the two
 * resolutions have no whole ratio.
 */
#include "scanning/preview_scan.h"

#include <algorithm>

#include "scanning/frame_search.h"

namespace zrt::scanning {

imageio::PreviewImage ScanPreviewImage(ScannerSession& session, const ScanRequest& request) {
    ScanRequest r = request;
    // A 150 dpi request is scanned at 300 and then averaged down by 2.
    r.resolution = std::max(request.resolution, kLeastFilmResolution);
    const ScanGeometry g = PrepareScan(session, r);
    imageio::PreviewImage preview;
    preview.width = g.pixels;
    preview.height = g.lines;
    preview.dpi = r.resolution;
    preview.pixels.reserve(static_cast<size_t>(g.lineBytes) * g.lines);
    StreamScan(r, g, [&](const uint8_t* data, uint32_t rows) {
        preview.pixels.insert(preview.pixels.end(), data, data + static_cast<size_t>(rows) * g.lineBytes);
    });
    return ResamplePreview(preview, request.resolution);
}

}  // namespace zrt::scanning
