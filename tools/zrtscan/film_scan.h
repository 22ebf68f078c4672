// Film scans with their infrared channel, registered with the colour pixels,
// and the plain scan into a file that every scan shares.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "develop/image.h"
#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/image_writer.h"
#include "tools/zrtscan/output_file.h"
#include "tools/zrtscan/preview_image.h"
#include "tools/zrtscan/scan_job.h"

namespace zrtscan {

enum class InfraredOutput {
    Embedded,  // one RGBI file: the infrared as a fourth, extra sample
    Separate,  // the colour file and a 16-bit grey file beside it
    Off,       // the colour file only
};

// Scans `request` (a film source) and writes `output`; the infrared replay
// follows the colour scan. Returns the JSON description of what was written.
nlohmann::json ScanFilmWithInfrared(ScannerSession& session, const ScanRequest& request, const std::string& output,
                                    InfraredOutput mode, const WriteOptions& options);

// Scans `request` into `writer`: its first page (`first`, begun in
// `stream`), or the next one. Returns the page's JSON description.
nlohmann::json ScanPage(ScannerSession& session, const ScanRequest& request, ImageWriter& writer, std::FILE* stream,
                        const WriteOptions& options, bool first);

// Scans `request` (a film source, 48-bit) with its infrared into memory:
// RGBI, 16 bits a sample, the infrared widened from the replay's 8 bits.
zrt::develop::Image16 ScanRgbiFrame(ScannerSession& session, const ScanRequest& request);

// The same without infrared: RGB.
zrt::develop::Image16 ScanRgbFrame(ScannerSession& session, const ScanRequest& request);

// Writes a frame kept in memory as the scanner gave it: RGBI in one file
// (`Embedded`), or RGB with the infrared beside it (`Separate`); RGB alone
// when the scan has no infrared.
nlohmann::json WriteRawFrame(const zrt::develop::Image16& scan, const std::string& path, uint32_t dpi,
                             InfraredOutput mode, const WriteOptions& options);

// A 48-bit preview of `request` in memory. Film scans need 300 dpi or
// more: a coarser preview is scanned at 300 dpi and averaged down.
PreviewImage ScanPreviewImage(ScannerSession& session, const ScanRequest& request);
constexpr uint16_t kLeastFilmResolution = 300;

// A plain scan into `out`, which is committed when complete.
nlohmann::json ScanToFile(ScannerSession& session, const ScanRequest& request, OutputFile& out, FileType type,
                          const WriteOptions& options);

// Loads the gamma tables for `format` (sRGB for 8-bit samples, the identity
// for 16-bit, or the user's `gammaFile`) and gathers what the file says
// about itself: its profile, the scanner, the time.
WriteOptions OptionsFor(const ScannerSession& session, const ImageFormat& format, const std::string& gammaFile,
                        const std::string& compress, int quality, bool rawColour = false);

ScanRequest BuildRequest(const ScannerAreas& areas, ScanSource source, uint16_t resolution, uint8_t depth,
                         const std::optional<AreaMm>& area, bool quiet);

// "frame.tiff" -> "frame-ir.tiff"
std::string InfraredNameFor(const std::string& colourPath);

}  // namespace zrtscan
