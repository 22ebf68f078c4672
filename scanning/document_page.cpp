/*
 * ScanDocumentPage takes one of two paths. With a fixed threshold and no cropping or OCR, line art
 * is thresholded and packed block by block as the scan streams. Otherwise the whole page is
 * scanned, or cut to the largest print found on the glass, then read for text, thresholded or kept
 * as grey or colour, and written. Both paths open the page through Start and return a JSON summary
 * of the steps, size, dpi and time. PreviewThreshold picks a threshold ahead of time from a quick
 * grey scan.
 */
#include "scanning/document_page.h"

#include <chrono>

#include "imageio/bilevel.h"
#include "imageio/tool_error.h"
#include "scanning/print_scan.h"

namespace zrt::scanning {

using namespace zrt::imageio;

namespace {

// The first page opens the writer on the stream with the options; each later page only adds a page
// in its own format.
bool Start(ImageWriter& writer, std::FILE* stream, const ImageFormat& format, const WriteOptions& options, bool first) {
    return first ? writer.begin(stream, format, options) : writer.nextPage(format);
}

// Line art at a threshold the user gave needs no whole page: each block of
// lines is packed as it arrives.
void StreamLineArt(ScannerSession& session, const ScanRequest& request, ImageWriter& writer, std::FILE* stream,
                   const WriteOptions& options, bool first, uint8_t threshold, ImageFormat& format) {
    const ScanGeometry g = PrepareScan(session, request);
    format = ImageFormat{g.pixels, g.lines, 1, 1, request.resolution};
    if (!Start(writer, stream, format, options, first)) throw ToolError(writer.error());
    // One bit per pixel, rounded up to whole bytes: 2550 pixels give 319 bytes per packed row.
    const size_t packedBytes = (size_t{g.pixels} + 7) / 8;
    std::vector<uint8_t> packed;
    bool failed = false;
    StreamScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        // Source rows are stepped by lineBytes and packed rows by packedBytes, so each block is
        // packed into a buffer sized for its own row count.
        packed.resize(packedBytes * rows);
        for (uint32_t i = 0; i < rows; ++i)
            PackBilevelRow(data + size_t{g.lineBytes} * i, g.pixels, threshold, packed.data() + packedBytes * i);
        // After a failed write, later blocks are still packed while the scan goes on but are not
        // written, and the error is thrown only once StreamScan has returned.
        if (!failed && !writer.writeRows(packed.data(), rows)) failed = true;
    });
    if (failed) throw ToolError(writer.error());
}

}  // namespace

nlohmann::json ScanDocumentPage(ScannerSession& session, const ScanRequest& request, ImageWriter& writer,
                                std::FILE* stream, const WriteOptions& options, bool first,
                                const DocumentSteps& steps) {
    const auto started = std::chrono::steady_clock::now();
    nlohmann::json summary;
    ImageFormat format;
    // Streaming needs a threshold known before the scan and no step that needs the whole page at
    // once.
    if (steps.lineart && steps.threshold >= 0 && !steps.cropAuto && !steps.ocr) {
        StreamLineArt(session, request, writer, stream, options, first, static_cast<uint8_t>(steps.threshold), format);
        summary["threshold"] = steps.threshold;
    } else {
        PageImage page;
        if (steps.cropAuto) {
            const std::vector<PrintOnGlass> found = FindPrintsOnGlass(session, request, steps.previewDpi);
            if (found.empty()) throw ToolError("--crop auto found no document or print on the glass");
            // The largest thing on the glass is the document.
            const PrintOnGlass* largest = &found[0];
            // Size is compared as width times height; on a tie the earlier print stays the choice.
            for (const PrintOnGlass& p : found)
                if (p.width * p.height > largest->width * largest->height) largest = &p;
            ScannedPrint scanned = ScanPrint(session, request, *largest);
            const PrintOnGlass& w = scanned.where;
            summary["crop"] = {{"centre_mm", {w.centreX, w.centreY}},
                               {"size_mm", {w.width, w.height}},
                               {"angle", w.angle},
                               {"at_edge", w.atEdge},
                               {"irregular", w.irregular}};
            page = std::move(scanned.image);
        } else {
            page = ScanToImage(session, request);
        }
        std::vector<TextWord> words;
        if (steps.ocr) {
            words = steps.ocr->recognise(page);
            summary["words"] = words.size();
        }
        if (steps.lineart) {
            std::vector<uint8_t> packed;
            // The summary records the threshold that ThresholdPage reports, which covers the case
            // where steps left it at -1 for the page to decide.
            summary["threshold"] = ThresholdPage(page.pixels, page.width, page.height, steps.threshold, packed);
            format = ImageFormat{page.width, page.height, 1, 1, page.dpi};
            if (!Start(writer, stream, format, options, first) || !writer.writeRows(packed.data(), page.height))
                throw ToolError(writer.error());
        } else {
            format = ImageFormat{page.width, page.height, page.channels, 8, page.dpi};
            if (!Start(writer, stream, format, options, first) || !writer.writeRows(page.pixels.data(), page.height))
                throw ToolError(writer.error());
        }
        // Words are attached after the page's rows; a writer that cannot carry text fails the page
        // with code 2.
        if (steps.ocr && !writer.setPageText(words)) throw ToolError("only PDF files carry an OCR text layer", 2);
    }
    // The time covers scanning, cropping, OCR and writing of this page.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // update merges these keys in and keeps the crop, words and threshold entries set above.
    summary.update({{"width", format.width},
                    {"height", format.height},
                    {"dpi", request.resolution},
                    {"samples", format.samplesPerPixel},
                    {"bits", format.bitsPerSample},
                    {"seconds", seconds}});
    return summary;
}

// Scans the same window once at 8 bits and previewDpi, whatever the request asked for, and counts
// every pixel's grey value.
uint8_t PreviewThreshold(ScannerSession& session, const ScanRequest& request, uint16_t previewDpi) {
    ScanRequest preview = request;
    preview.resolution = previewDpi;
    preview.bitDepth = 8;
    preview.passes = 1;
    preview.label = "threshold preview";
    const ScanGeometry g = PrepareScan(session, preview);
    GreyHistogram histogram{};
    StreamScan(preview, g, [&](const uint8_t* data, uint32_t rows) {
        for (uint32_t i = 0; i < rows; ++i) {
            const uint8_t* row = data + size_t{g.lineBytes} * i;
            // One byte per grey pixel: only the first g.pixels bytes of each row are counted,
            // while rows themselves lie lineBytes apart.
            for (uint32_t x = 0; x < g.pixels; ++x) ++histogram[row[x]];
        }
    });
    return AutomaticThreshold(histogram);
}

}  // namespace zrt::scanning
