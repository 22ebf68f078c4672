#include "scanning/print_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageio/tool_error.h"
#include "scanning/units.h"

namespace zrt::scanning {

namespace {

// Room around a print found on the preview, for its outline to show whole
// on the finer scan: a few preview pixels.
constexpr double kMarginMm = 3;

PrintOnGlass OnGlass(const FoundPrint& p, const ScanRequest& window, uint32_t dpi) {
    const double mm = kMmPerInch / dpi;
    const double x0 = UnitsToMm(window.x), y0 = UnitsToMm(window.y);
    PrintOnGlass g;
    // Pixel centres lie half a pixel into the window.
    g.centreX = x0 + (p.centreX + 0.5) * mm;
    g.centreY = y0 + (p.centreY + 0.5) * mm;
    g.width = p.width * mm;
    g.height = p.height * mm;
    g.angle = p.angle;
    g.left = x0 + p.left * mm;
    g.top = y0 + p.top * mm;
    g.right = x0 + p.right * mm;
    g.bottom = y0 + p.bottom * mm;
    g.atEdge = p.atEdge;
    g.irregular = p.irregular;
    return g;
}

FoundPrint InScan(const PrintOnGlass& g, const ScanRequest& window, uint32_t dpi) {
    const double px = dpi / kMmPerInch;
    const double x0 = UnitsToMm(window.x), y0 = UnitsToMm(window.y);
    FoundPrint p;
    p.centreX = (g.centreX - x0) * px - 0.5;
    p.centreY = (g.centreY - y0) * px - 0.5;
    p.width = g.width * px;
    p.height = g.height * px;
    p.angle = g.angle;
    p.left = static_cast<int>(std::floor((g.left - x0) * px));
    p.top = static_cast<int>(std::floor((g.top - y0) * px));
    p.right = static_cast<int>(std::ceil((g.right - x0) * px));
    p.bottom = static_cast<int>(std::ceil((g.bottom - y0) * px));
    p.atEdge = g.atEdge;
    p.irregular = g.irregular;
    return p;
}

}  // namespace

PageImage ScanToImage(ScannerSession& session, const ScanRequest& request) {
    const ScanGeometry g = PrepareScan(session, request);
    if (g.bitsPerSample != 8) throw ToolError("this scan needs 8-bit samples (grey or colour)", 2);
    PageImage page;
    page.width = g.pixels;
    page.height = g.lines;
    page.channels = g.samplesPerPixel;
    page.dpi = request.resolution;
    page.pixels.resize(page.rowBytes() * page.height);
    uint32_t row = 0;
    StreamScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        const uint32_t take = std::min(rows, page.height - row);
        // The engine's lines may carry padding beyond the pixels.
        for (uint32_t i = 0; i < take; ++i)
            std::memcpy(page.pixels.data() + page.rowBytes() * (row + i), data + size_t{g.lineBytes} * i,
                        page.rowBytes());
        row += take;
    });
    if (row != page.height) throw ToolError("the scan ended early");
    return page;
}

std::vector<PrintOnGlass> FindPrintsOnGlass(ScannerSession& session, const ScanRequest& glass, uint16_t previewDpi) {
    ScanRequest preview = glass;
    preview.resolution = previewDpi;
    preview.bitDepth = 8;
    preview.label = "preview";
    const PageImage image = ScanToImage(session, preview);
    std::vector<PrintOnGlass> prints;
    for (const FoundPrint& p : FindPrints(image)) prints.push_back(OnGlass(p, glass, previewDpi));
    return prints;
}

ScannedPrint ScanPrint(ScannerSession& session, const ScanRequest& glass, const PrintOnGlass& print) {
    // The print's bounds and a margin, kept inside the window.
    const double x0 = UnitsToMm(glass.x), y0 = UnitsToMm(glass.y);
    const double x1 = x0 + UnitsToMm(glass.width), y1 = y0 + UnitsToMm(glass.height);
    const double left = std::max(x0, print.left - kMarginMm), top = std::max(y0, print.top - kMarginMm);
    const double right = std::min(x1, print.right + kMarginMm), bottom = std::min(y1, print.bottom + kMarginMm);
    ScanRequest area = glass;
    area.x = MmToUnits(left);
    area.y = MmToUnits(top);
    area.width = std::min(MmToUnits(right - left), glass.x + glass.width - area.x);
    area.height = std::min(MmToUnits(bottom - top), glass.y + glass.height - area.y);
    const PageImage scan = ScanToImage(session, area);

    // Measured again on the finer scan: the preview's pixels are coarse for
    // the angle. The print is the one found nearest where the preview saw it.
    FoundPrint expected = InScan(print, area, scan.dpi);
    FoundPrint chosen = expected;
    if (!print.irregular) {
        double nearest = 0.25 * std::min(expected.width, expected.height);
        for (const FoundPrint& p : FindPrints(scan)) {
            const double d = std::hypot(p.centreX - expected.centreX, p.centreY - expected.centreY);
            const bool sameSize = std::fabs(p.width * p.height / (expected.width * expected.height) - 1) < 0.15;
            if (!p.irregular && sameSize && d < nearest) {
                nearest = d;
                chosen = p;
            }
        }
        // Whether it reaches the glass's edge is the preview's to say: the
        // finer scan's edges are only the margin.
        chosen.atEdge = print.atEdge;
    }
    ScannedPrint out;
    out.where = OnGlass(chosen, area, scan.dpi);
    out.image = StraightenPrint(scan, chosen);
    return out;
}

}  // namespace zrt::scanning
