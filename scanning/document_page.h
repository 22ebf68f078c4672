// One page of a document scan with the steps beyond the plain scan: cut
// out and set upright (--crop auto), read for its text (OCR), reduced to
// line art. Shared by every front end that scans documents.
#pragma once

#include <cstdio>

#include <nlohmann/json.hpp>

#include "imageio/image_writer.h"
#include "scanning/ocr.h"
#include "scanning/scan_job.h"

namespace zrt::scanning {

struct DocumentSteps {
    bool cropAuto = false;
    uint16_t previewDpi = 75;       // of the preview that finds the document for cropAuto
    bool lineart = false;           // 1-bit output from an 8-bit grey scan
    int threshold = -1;             // 0-255, or -1 for one chosen from the page
    TextRecogniser* ocr = nullptr;  // words laid over the page; PDF writers only
    bool any() const { return cropAuto || lineart || ocr; }
};

// Scans the request's window (an 8-bit mode) through `steps` into `writer`:
// begin() for the first page, else nextPage(). Returns the page's summary.
nlohmann::json ScanDocumentPage(ScannerSession& session, const ScanRequest& request, imageio::ImageWriter& writer,
                                std::FILE* stream, const imageio::WriteOptions& options, bool first,
                                const DocumentSteps& steps);

// The line-art threshold chosen from a quick grey scan of the request's
// window at `previewDpi`: a page can then be thresholded as it streams, never
// held whole (a whole glass at 4800 dpi is gigabytes of grey).
uint8_t PreviewThreshold(ScannerSession& session, const ScanRequest& request, uint16_t previewDpi);

}  // namespace zrt::scanning
