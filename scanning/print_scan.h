// Whole pages and prints scanned into memory, for what needs the page at
// once: OCR, an automatic line-art threshold, finding and straightening prints.
#pragma once

#include <cstdint>
#include <vector>

#include "scanning/page_image.h"
#include "scanning/print_finder.h"
#include "scanning/scan_job.h"

namespace zrt::scanning {

// Scans the request's window (8-bit grey or colour) into memory.
PageImage ScanToImage(ScannerSession& session, const ScanRequest& request);

// A print as it lies on the glass, in millimetres from the glass's origin.
struct PrintOnGlass {
    double centreX = 0, centreY = 0;                  // mm
    double width = 0, height = 0;                     // mm, the print's own sides
    double angle = 0;                                 // degrees, clockwise positive
    double left = 0, top = 0, right = 0, bottom = 0;  // axis-aligned bounds, mm
    bool atEdge = false, irregular = false;
};

// Previews the request's window at `previewDpi` (8-bit grey) and finds the
// prints on it, in reading order.
std::vector<PrintOnGlass> FindPrintsOnGlass(ScannerSession& session, const ScanRequest& glass, uint16_t previewDpi);

struct ScannedPrint {
    PrintOnGlass where;  // as measured on the scan itself
    PageImage image;     // upright
};

// Scans only the print's area at the request's resolution and depth (inside
// the request's window) and sets it upright.
ScannedPrint ScanPrint(ScannerSession& session, const ScanRequest& glass, const PrintOnGlass& print);

}  // namespace zrt::scanning
