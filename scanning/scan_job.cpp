/*
 * Turns a ScanRequest into engine calls and streams the scanned lines to a sink. PrepareScan must
 * run first: it picks the lamp, loads linear gamma when 8-bit output is converted from 16-bit
 * samples, sets the parameters (calibrating and setting them again when the engine asks) and works
 * out the ScanGeometry. StreamScan then starts, reads and stops the scan once per pass. It
 * converts flatbed lines through the input profile, and with several passes the sink gets only the
 * averaged lines, during the last pass. ReplayInfrared reads back, as 8-bit grey, the infrared
 * channel that the last film scan with infrared stored.
 */
#include "scanning/scan_job.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imageio/colour_profile.h"
#include "imageio/tool_error.h"
#include "scanning/pass_average.h"
#include "scanning/units.h"

namespace zrt::scanning {

int LampFor(ScanSource source) {
    // The film adapter always scans with its infrared channel; a request
    // without infrared simply ignores it.
    return source == ScanSource::Flatbed ? ZRTL5617_LAMP_DOCUMENT : ZRTL5617_LAMP_FILM_INFRARED;
}

// Casts the window to the engine's 16-bit fields; PrepareScan refuses any value above 0xFFFF
// before this, so nothing is cut there. The depth is passed apart from the request because a
// converted scan asks the engine for twice the requested depth.
static ScanParameters ParametersFor(const ScanRequest& request, uint8_t bitDepth) {
    ScanParameters p{};
    p.XResolution = request.resolution;
    p.YResolution = request.resolution;
    p.XOrigin = static_cast<uint16_t>(request.x);
    p.YOrigin = static_cast<uint16_t>(request.y);
    p.Width = static_cast<uint16_t>(request.width);
    p.Height = static_cast<uint16_t>(request.height);
    p.FilmScan = request.source == ScanSource::Flatbed ? 0 : 1;
    p.BitDepth = bitDepth;
    return p;
}

// The engine names an area fault in 1/4800 inch; the user gave millimetres.
static std::string AreaProblem(const ScanRequest& r, const ScannerAreas& a) {
    const bool film = r.source != ScanSource::Flatbed;
    const uint32_t originX = film ? a.filmX : 0, originY = film ? a.filmY : 0;
    const double fullW = UnitsToMm(film ? a.filmWidth : a.flatbedWidth);
    const double fullH = UnitsToMm(film ? a.filmHeight : a.flatbedHeight);
    // Film positions are given from the film area's origin, flatbed ones from zero (flatbedX and
    // flatbedY are not subtracted); going through double keeps a request left of the film origin
    // negative instead of wrapping.
    const double x = UnitsToMm(static_cast<double>(r.x) - originX), y = UnitsToMm(static_cast<double>(r.y) - originY);
    const double w = UnitsToMm(r.width), h = UnitsToMm(r.height);
    char text[256];
    // A film request under 300 dpi gets only this message, whatever its area.
    if (film && r.resolution < 300) {
        std::snprintf(text, sizeof text, "film scans need at least 300 dpi");
    } else {
        // snprintf cuts the text at the 256-byte buffer rather than writing past it.
        std::snprintf(text, sizeof text,
                      "the area x %.1f, y %.1f mm, %.1f x %.1f mm does not lie within the %s, %.1f x %.1f mm "
                      "(and must be at least 0.4 mm each way)",
                      x, y, w, h, film ? "film area" : "glass", fullW, fullH);
    }
    return text;
}

// Whether the scan reads 16-bit samples for 8-bit output: 48-bit lines for
// 24-bit colour, 16-bit grey for 8-bit grey (see ScanGeometry).
static bool ConvertsFromDeeper(const ScanRequest& request) {
    // Film scans and raw colour requests keep the engine's own depth, and so do 16- and 48-bit
    // requests, which already get 16-bit samples.
    return request.source == ScanSource::Flatbed && (request.bitDepth == 24 || request.bitDepth == 8) &&
           !request.colour.raw;
}

ScanGeometry PrepareScan(ScannerSession& session, const ScanRequest& request) {
    // Checked before any engine call, because the parameters hold these values in 16 bits.
    if (request.width > 0xFFFF || request.height > 0xFFFF || request.x > 0xFFFF || request.y > 0xFFFF)
        throw ToolError(AreaProblem(request, session.areas()));
    session.setLamp(LampFor(request.source));
    const bool deeper = ConvertsFromDeeper(request);
    if (deeper) {
        // The engine's gamma tables reach 16-bit samples too: they must
        // keep them linear for the conversion.
        const std::vector<uint16_t> identity = imageio::IdentityTable();
        // Set before the parameters, so the deeper scan that follows reads linear values.
        ScannerSession::check("SetGamma", SetGamma(0, identity.data(), 0, 0));
    }
    // Example: a converted 24-bit request asks the engine for 48 bits, and an 8-bit grey one for
    // 16.
    const ScanParameters parameters = ParametersFor(request, deeper ? uint8_t(request.bitDepth * 2) : request.bitDepth);
    const auto setParameters = [&] {
        if (SetScanParameter(0, &parameters)) return;
        uint16_t status = 0;
        GetScannerStatus(0, &status);
        // Statuses in this range are reported with the area in millimetres; any other failure goes
        // to check with a result of 0, which always throws the plain status.
        if (status >= 0x970B && status <= 0x9717)
            throw ToolError("SetScanParameter failed: " + DescribeStatus(status) + ": " +
                            AreaProblem(request, session.areas()));
        ScannerSession::check("SetScanParameter", 0);
    };
    setParameters();
    // A nonzero status calibrates and then sets the parameters once more, before the line count is
    // read.
    if (session.calibrationStatus() != 0) {
        // Mode 3 calibrates the resolution that the parameters just set need.
        session.calibrate(request.source == ScanSource::Flatbed ? 0 : 1, 3, 0);
        setParameters();
    }
    // The line count and line size read here, after the last SetScanParameter, are what the
    // geometry is built from.
    DataStatus status{};
    GetDataStatus(0, &status);
    ScanGeometry g;
    g.lines = status.LinesLeft;
    g.lineBytes = status.LineBytes;
    g.samplesPerPixel = request.bitDepth >= 24 ? 3 : 1;
    g.bitsPerSample = (request.bitDepth == 16 || request.bitDepth == 48) ? 16 : 8;
    g.engineLineBytes = g.lineBytes;
    g.engineBitsPerSample = deeper ? 16 : g.bitsPerSample;
    // The engine's line size already says how many pixels a line holds.
    g.pixels = g.engineLineBytes / (g.samplesPerPixel * g.engineBitsPerSample / 8);
    // Example: a converted 24-bit scan reads 3 samples of 16 bits, 6 bytes a pixel, so a 6000-byte
    // engine line is 1000 pixels and is delivered as 3000 bytes.
    g.lineBytes = g.pixels * g.samplesPerPixel * g.bitsPerSample / 8;
    // Zero lines or zero bytes means the window gives the engine nothing to read, so the scan is
    // refused before it starts.
    if (g.lines == 0 || g.lineBytes == 0) throw ToolError("the area is too small to scan");
    return g;
}

static void StreamLines(const ScanRequest& request, uint32_t lines, uint32_t lineBytes, const LineSink& sink,
                        uint32_t linesPerRead) {
    // The engine places the overlap of a split film scan by counting
    // ReadScan calls, so film is read one line per call.
    if (linesPerRead == 0)
        linesPerRead = request.source == ScanSource::Flatbed ? std::max<uint32_t>(1, (1u << 20) / lineBytes) : 1;
    // With linesPerRead 0, flatbed reads aim at about 1 MiB: a 6000-byte line gives 1048576 / 6000
    // = 174 lines a call, and a line wider than 1 MiB still gets one. The buffer is sized by the
    // engine's line width.
    std::vector<uint8_t> buffer(static_cast<size_t>(linesPerRead) * lineBytes);
    for (uint32_t done = 0; done < lines;) {
        // Checked before each read, so a stop lands between blocks and the caller's catch stops
        // the engine.
        if (request.stopRequested && request.stopRequested()) throw ToolError(request.label + ": stopped");
        const uint32_t rows = std::min(linesPerRead, lines - done);
        ScannerSession::check("ReadScan", ReadScan(0, 0, buffer.data(), rows * lineBytes));
        sink(buffer.data(), rows);
        done += rows;
        // Progress counts lines under this label, so each pass of a multi-pass scan reports its
        // own count from zero to the total.
        if (request.progress) request.progress(request.label, done, lines);
    }
}

static void RunOnePass(const ScanRequest& request, const ScanGeometry& geometry, const LineSink& sink,
                       uint32_t linesPerRead) {
    // Only flatbed scans get an input colour converter; when there is none, the engine's lines go
    // to the sink unchanged.
    const std::unique_ptr<imageio::InputColour> colour =
        request.source == ScanSource::Flatbed
            ? imageio::InputColour::forScan(request.colour, geometry.samplesPerPixel, geometry.engineBitsPerSample,
                                            geometry.bitsPerSample)
            : nullptr;
    std::vector<uint8_t> converted;
    const LineSink inColour = [&](const uint8_t* data, uint32_t rows) {
        // Sized by the delivered line width, which is half the engine's when 16-bit samples become
        // 8-bit.
        converted.resize(size_t(rows) * geometry.lineBytes);
        colour->apply(data, converted.data(), size_t(rows) * geometry.pixels);
        sink(converted.data(), rows);
    };
    // A geometry with no engine line size falls back to the delivered size.
    const uint32_t engineLineBytes = geometry.engineLineBytes ? geometry.engineLineBytes : geometry.lineBytes;
    ScannerSession::check("StartScanEx", StartScanEx(0, 0));
    try {
        StreamLines(request, geometry.lines, engineLineBytes, colour ? inColour : sink, linesPerRead);
    } catch (...) {
        // The stop's result is not checked, so the exception that is thrown on is the original
        // one.
        StopScanEx(0, 0);
        throw;
    }
    ScannerSession::check("StopScanEx", StopScanEx(0, 0));
}

void StreamScan(const ScanRequest& request, const ScanGeometry& geometry, const LineSink& sink, uint32_t linesPerRead) {
    // A passes value of 0 is taken as a single pass.
    if (request.passes <= 1) return RunOnePass(request, geometry, sink, linesPerRead);
    // One average is kept across all passes; fold gets an output buffer only on the last pass, and
    // only then does the sink receive rows.
    PassAverage average(geometry.lines, geometry.lineBytes, geometry.bitsPerSample);
    std::vector<uint8_t> mean;
    for (uint32_t pass = 1; pass <= request.passes; ++pass) {
        ScanRequest one = request;
        // Each pass gets its own label, such as "scan pass 2/3", so progress reports tell the
        // passes apart.
        one.label = request.label + " pass " + std::to_string(pass) + "/" + std::to_string(request.passes);
        const bool last = pass == request.passes;
        // Counts where each block falls on the page, so blocks from different passes fold onto the
        // same lines.
        uint32_t line = 0;
        RunOnePass(
            one, geometry,
            [&](const uint8_t* data, uint32_t rows) {
                if (last) mean.resize(size_t(rows) * geometry.lineBytes);
                average.fold(line, data, rows, last ? mean.data() : nullptr);
                if (last) sink(mean.data(), rows);
                line += rows;
            },
            linesPerRead);
        average.endPass();
    }
}

void ReplayInfrared(ScannerSession& session, const ScanRequest& request, const LineSink& sink) {
    // Uses the replay lamp and its own 8-bit parameters without PrepareScan, so no calibration,
    // gamma or colour conversion applies.
    session.setLamp(ZRTL5617_LAMP_INFRARED_REPLAY);
    // Grey 8-bit lines: one replayed sample per pixel.
    ScanParameters parameters = ParametersFor(request, 8);
    ScannerSession::check("SetScanParameter", SetScanParameter(0, &parameters));
    DataStatus status{};
    // The line count and line size come straight from the engine for the replay.
    GetDataStatus(0, &status);
    ScannerSession::check("StartScanEx", StartScanEx(0, 0));
    ScanRequest replay = request;
    replay.label = request.label + " infrared";
    try {
        // One line per call: the engine mirrors each read block as a whole.
        StreamLines(replay, status.LinesLeft, status.LineBytes, sink, 1);
    } catch (...) {
        StopScanEx(0, 0);
        throw;
    }
    ScannerSession::check("StopScanEx", StopScanEx(0, 0));
}

}  // namespace zrt::scanning
