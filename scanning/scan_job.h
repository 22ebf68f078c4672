// One scan from parameters to delivered lines, streamed to a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imageio/input_colour.h"
#include "scanning/scanner_session.h"

namespace zrt::scanning {

// `label` has delivered `done` of its `total` lines. Scanning prints
// nothing itself: a front end shows this as it sees fit.
using ProgressReport = std::function<void(const std::string& label, uint64_t done, uint64_t total)>;

enum class ScanSource { Flatbed, Film, FilmInfrared };

struct ScanRequest {
    ScanSource source = ScanSource::Flatbed;
    uint16_t resolution = 300;
    uint8_t bitDepth = 24;  // 8, 16, 24, 48
    // Window in 1/4800 inch on the glass (film: inside the film area).
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::string label = "scan";
    // Scanned this many times and averaged (1: once), for less sensor noise.
    uint32_t passes = 1;
    // Told how far the scan has come after each block of lines; none: silent.
    ProgressReport progress;
    // How the scanner's colour becomes the file's (flatbed colour scans).
    imageio::ColourChoice colour;
    // Asked between blocks of lines; true stops the scan (StopScanEx) and
    // throws ToolError. A server's cancelled job or vanished client.
    std::function<bool()> stopRequested;
};

// What a scan delivers to its sink. A colour or grey scan through the
// input profile may read deeper lines from the engine than it delivers:
// 8-bit output is converted from 16-bit scanner values, which keep the
// shadows the scanner's 8-bit gamma lookup would round away.
struct ScanGeometry {
    uint32_t pixels = 0;
    uint32_t lines = 0;
    uint32_t lineBytes = 0;
    uint32_t samplesPerPixel = 3;
    uint32_t bitsPerSample = 8;
    uint32_t engineLineBytes = 0;  // as the engine delivers a line
    uint32_t engineBitsPerSample = 8;
};

// Receives `rows` whole lines of `geometry.lineBytes` each.
using LineSink = std::function<void(const uint8_t* data, uint32_t rows)>;

// The lamp value that selects this source.
int LampFor(ScanSource source);

// Sets the scan up (lamp, parameters, calibration when the engine asks for
// it) and returns what the scan will deliver.
ScanGeometry PrepareScan(ScannerSession& session, const ScanRequest& request);

// Starts the prepared scan, streams every line to `sink`, stops it; with
// several passes, scans it that many times and streams the mean of the
// passes while the last one is read. A
// flatbed colour scan's lines reach the sink in the output's colour,
// through the scanner's input profile (imageio/input_colour.h).
void StreamScan(const ScanRequest& request, const ScanGeometry& geometry, const LineSink& sink,
                uint32_t linesPerRead = 0);

// Replays the infrared channel that the last film scan with infrared stored:
// one 8-bit sample per pixel, each line mirrored by the engine exactly as the
// colour lines of a film scan are.
void ReplayInfrared(ScannerSession& session, const ScanRequest& request, const LineSink& sink);

}  // namespace zrt::scanning
