// Film scans with their infrared channel, registered with the colour pixels,
// and the plain scan into a file that every scan shares.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "develop/image.h"
#include "develop/scan_source.h"
#include "imageio/image_writer.h"
#include "imageio/output_file.h"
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

// A frame scan spooled to an anonymous temporary file, 16 bits a sample:
// the development reads it back a band at a time, so that a frame at the
// finest resolution is never held whole in memory.
class SpooledFrame final : public zrt::develop::ScanSource {
public:
    SpooledFrame(uint32_t width, uint32_t height, uint32_t channels);
    uint32_t width() const override { return width_; }
    uint32_t height() const override { return height_; }
    uint32_t channels() const override { return channels_; }
    bool read(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t* out) override;
    // The next row, full width, 16-bit samples little-endian as scanned.
    void append(const uint8_t* row);
    // After the last row: throws ToolError when the file could not take them all.
    void finish();

private:
    uint32_t width_, height_, channels_;
    uint32_t rows_ = 0;
    bool failed_ = false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::vector<uint16_t> row_;
};

// Scans `request` (a film source, 48-bit) with its infrared into a spool:
// RGBI, 16 bits a sample, the infrared widened from the replay's 8 bits.
std::unique_ptr<SpooledFrame> SpoolRgbiFrame(ScannerSession& session, const ScanRequest& request);

// The same without infrared: RGB.
std::unique_ptr<SpooledFrame> SpoolRgbFrame(ScannerSession& session, const ScanRequest& request);

// Writes a frame as the scanner gave it: RGBI in one file (`Embedded`), or
// RGB with the infrared beside it (`Separate`); RGB alone when the scan
// has no infrared.
nlohmann::json WriteRawFrame(zrt::develop::ScanSource& scan, const std::string& path, uint32_t dpi, InfraredOutput mode,
                             const imageio::WriteOptions& options);

// "frame.tiff" -> "frame-ir.tiff"
std::string InfraredNameFor(const std::string& colourPath);

}  // namespace zrt::scanning
