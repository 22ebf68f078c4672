// Film scans with their infrared channel, registered with the colour pixels,
// and the plain scan into a file that every scan shares.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "develop/image.h"
#include "imageio/image_writer.h"
#include "imageio/output_file.h"
#include "imageio/preview_image.h"
#include "scanning/page_scan.h"
#include "scanning/scan_job.h"

namespace zrt::scanning {

enum class InfraredOutput {
    Embedded,  // one RGBI file: the infrared as a fourth, extra sample
    Separate,  // the colour file and a 16-bit grey file beside it
    Off,       // the colour file only
};

// Scans `request` (a film source) and writes `output`; the infrared replay
// follows the colour scan. Returns the JSON description of what was written.
nlohmann::json ScanFilmWithInfrared(ScannerSession& session, const ScanRequest& request, const std::string& output,
                                    InfraredOutput mode, const imageio::WriteOptions& options);

// Scans `request` (a film source, 48-bit) with its infrared into memory:
// RGBI, 16 bits a sample, the infrared widened from the replay's 8 bits.
zrt::develop::Image16 ScanRgbiFrame(ScannerSession& session, const ScanRequest& request);

// The same without infrared: RGB.
zrt::develop::Image16 ScanRgbFrame(ScannerSession& session, const ScanRequest& request);

// Writes a frame kept in memory as the scanner gave it: RGBI in one file
// (`Embedded`), or RGB with the infrared beside it (`Separate`); RGB alone
// when the scan has no infrared.
nlohmann::json WriteRawFrame(const zrt::develop::Image16& scan, const std::string& path, uint32_t dpi,
                             InfraredOutput mode, const imageio::WriteOptions& options);

// A 48-bit preview of `request` in memory. Film scans need 300 dpi or
// more: a coarser preview is scanned at 300 dpi and averaged down.
imageio::PreviewImage ScanPreviewImage(ScannerSession& session, const ScanRequest& request);
constexpr uint16_t kLeastFilmResolution = 300;

// "frame.tiff" -> "frame-ir.tiff"
std::string InfraredNameFor(const std::string& colourPath);

}  // namespace zrt::scanning
