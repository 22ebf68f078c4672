// A scan from the front end's request to a written page: the window on the
// glass, the gamma tables and what the file says about itself, and the
// lines streamed into a writer.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "imageio/image_writer.h"
#include "imageio/output_file.h"
#include "scanning/scan_job.h"
#include "scanning/scanner_session.h"
#include "scanning/units.h"

namespace zrt::scanning {

// The request for `source` at `resolution` and `depth` (8, 16, 24, 48 bits
// a pixel): `area` (film areas relative to the film area's corner), or the
// whole glass or film area.
ScanRequest BuildRequest(const ScannerAreas& areas, ScanSource source, uint16_t resolution, uint8_t depth,
                         const std::optional<AreaMm>& area);

// Loads the gamma tables for `format` (sRGB for 8-bit samples, the identity
// for 16-bit, or the user's `gammaFile`) and returns the profile the file
// then carries (none for the user's own curve, nor for colour left in the
// scanner's own, `rawColour`).
std::vector<uint8_t> SetUpEncoding(const imageio::ImageFormat& format, const std::string& gammaFile,
                                   bool rawColour = false);

// SetUpEncoding, and what the file says about itself: its profile, the
// scanner, the time.
imageio::WriteOptions OptionsFor(const ScannerSession& session, const imageio::ImageFormat& format,
                                 const std::string& gammaFile, const std::string& compress, int quality,
                                 bool rawColour = false);

// Scans `request` into `writer`: its first page (`first`, begun in
// `stream`), or the next one. Returns the page's JSON description. A write
// that fails is told with `name`, what the stream is to the user.
nlohmann::json ScanPage(ScannerSession& session, const ScanRequest& request, imageio::ImageWriter& writer,
                        std::FILE* stream, const imageio::WriteOptions& options, bool first,
                        const std::string& name = "");

// A plain scan into `out`, which is committed when complete.
nlohmann::json ScanToFile(ScannerSession& session, const ScanRequest& request, imageio::OutputFile& out,
                          imageio::FileType type, const imageio::WriteOptions& options);

}  // namespace zrt::scanning
