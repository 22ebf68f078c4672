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

}  // namespace zrt::scanning
