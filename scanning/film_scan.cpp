/*
 * Scans film with its infrared channel and either writes the result to image files or spools it to
 * temporary files for development. Colour lines go straight to a writer or are parked in an
 * anonymous temporary file. The infrared replay then delivers 8-bit lines, which are widened to 16
 * bits and paired line by line with the parked colour lines to form RGBI rows. SpooledFrame keeps
 * a frame as native 16-bit samples and serves rectangles back by positioned reads, and
 * WriteRawFrame writes such a spool out as RGB, RGBI or RGB with a separate infrared file.
 */
#include "scanning/film_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

#include "imageio/tool_error.h"
#include "imageio/writer_factory.h"

namespace zrt::scanning {

// Inserts "-ir" before the extension of the last path component, for example "scans/frame.tiff"
// becomes "scans/frame-ir.tiff".
std::string InfraredNameFor(const std::string& colourPath) {
    const size_t dot = colourPath.find_last_of('.');
    const size_t slash = colourPath.find_last_of('/');
    // With no dot, or with the only dot inside a directory name, the suffix is appended:
    // "a.b/frame" becomes "a.b/frame-ir".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return colourPath + "-ir";
    return colourPath.substr(0, dot) + "-ir" + colourPath.substr(dot);
}

namespace {

// Deleter type so that TempFile closes its file when it goes out of scope, including when a
// ToolError unwinds.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TempFile = std::unique_ptr<std::FILE, FileCloser>;

// The replayed infrared is 8-bit; the files carry 16-bit samples.
void PutWidenedSample(uint8_t* at, uint8_t value) {
    // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 becomes 65535 and 128 becomes
    // 32896. The two bytes are then stored low byte first.
    const uint16_t v = static_cast<uint16_t>(value * 257);
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// The file type comes from the output path. Options that the type cannot carry throw with exit
// code 2, before any row is scanned.
std::unique_ptr<imageio::ImageWriter> BeginWriter(imageio::OutputFile& out, const imageio::ImageFormat& format,
                                                  const imageio::WriteOptions& options) {
    const imageio::FileType type = imageio::FileTypeOfName(out.path());
    if (const std::string why = imageio::Unsupported(type, format, options); !why.empty()) throw ToolError(why, 2);
    auto writer = imageio::CreateImageWriter(type);
    if (!writer->begin(out.stream(), format, options)) throw ToolError(out.name() + ": " + writer->error());
    return writer;
}

void Finish(imageio::ImageWriter& writer, imageio::OutputFile& out, bool failed) {
    // A single earlier writeRows failure, carried in `failed`, is enough to throw. commit is
    // reached only after every row and the writer's finish have succeeded.
    if (failed || !writer.finish()) throw ToolError(out.name() + ": " + writer.error());
    out.commit();
}

// The colour lines of the scan, parked in an anonymous temporary file until
// the infrared replay delivers the matching lines: memory stays flat
// whatever the frame size.
TempFile ScanColourToTemporary(const ScanRequest& request, const ScanGeometry& g) {
    // An anonymous temporary file is used, so nothing is left to remove when the TempFile closes
    // it.
    TempFile raw(std::tmpfile());
    if (!raw) throw ToolError("cannot create a temporary file");
    bool failed = false;
    StreamScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        const size_t bytes = static_cast<size_t>(rows) * g.lineBytes;
        // After the first failed write, later chunks are skipped rather than aborting the
        // callback, so the scan still runs to its end and the error is raised once it returns.
        if (!failed && std::fwrite(data, 1, bytes, raw.get()) != bytes) failed = true;
    });
    // The flush turns a write error still held in the FILE buffer into this exception. The rewind
    // lets the replay's reads start at the first colour line.
    if (failed || std::fflush(raw.get()) != 0) throw ToolError("cannot write the temporary file");
    std::rewind(raw.get());
    return raw;
}

// The scan's RGBI rows, one at a time (16-bit samples, little-endian);
// returns the number of rows delivered.
uint32_t ScanRgbiRows(ScannerSession& session, const ScanRequest& request, const ScanGeometry& g,
                      const std::function<void(const uint8_t* rgbi)>& row) {
    // The colour pass must finish before the replay starts, because every infrared line is matched
    // to the colour line stored at the same position.
    TempFile raw = ScanColourToTemporary(request, g);
    std::vector<uint8_t> colour(g.lineBytes);
    // Each RGBI pixel is 8 bytes: six bytes of 16-bit RGB copied unchanged, then two bytes of
    // widened infrared.
    std::vector<uint8_t> rgbi(static_cast<size_t>(g.pixels) * 8);
    uint32_t lines = 0;
    bool failed = false;
    ReplayInfrared(session, request, [&](const uint8_t* data, uint32_t rows) {
        // Replay rows beyond g.lines are consumed but ignored, so `lines` never exceeds the colour
        // line count. A failed read stops both this chunk and all later ones.
        for (uint32_t r = 0; r < rows && lines < g.lines && !failed; ++r, ++lines) {
            if (std::fread(colour.data(), 1, colour.size(), raw.get()) != colour.size()) {
                failed = true;
                break;
            }
            // The infrared chunk holds one byte per pixel, so row r of the chunk starts at r *
            // g.pixels.
            for (uint32_t x = 0; x < g.pixels; ++x) {
                std::copy_n(&colour[6 * x], 6, &rgbi[8 * x]);
                PutWidenedSample(&rgbi[8 * x + 6], data[r * g.pixels + x]);
            }
            row(rgbi.data());
        }
    });
    // A replay that ends early is not an error here; the returned count lets the caller compare it
    // with g.lines.
    if (failed) throw ToolError("cannot read the temporary file");
    return lines;
}

}  // namespace

// row_ holds one full row of width * channels native 16-bit samples, reused for every append.
SpooledFrame::SpooledFrame(uint32_t width, uint32_t height, uint32_t channels)
    : width_(width),
      height_(height),
      channels_(channels),
      file_(std::tmpfile(), std::fclose),
      row_(size_t(width) * channels) {
    if (!file_) throw ToolError("cannot create a temporary file");
}

void SpooledFrame::append(const uint8_t* row) {
    // The little-endian bytes are decoded into native uint16_t, so that read() can fill its output
    // with raw file bytes without converting them.
    for (size_t i = 0; i < row_.size(); ++i) row_[i] = uint16_t(row[2 * i] | row[2 * i + 1] << 8);
    if (!failed_ && std::fwrite(row_.data(), sizeof(uint16_t), row_.size(), file_.get()) != row_.size()) failed_ = true;
    // Rows are counted even after a failed write, so finish() reports the write failure rather
    // than a short scan.
    ++rows_;
}

void SpooledFrame::finish() {
    // The flush is needed before any read(), because pread goes to the descriptor and cannot see
    // data still in the FILE buffer.
    if (failed_ || std::fflush(file_.get()) != 0) throw ToolError("cannot write the temporary file");
    if (rows_ != height_) throw ToolError("the scan ended early");
}

bool SpooledFrame::read(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t* out) {
    // The sums are done in size_t, so x + w cannot wrap round in 32 bits and slip past the bounds
    // check.
    if (size_t(x) + w > width_ || size_t(y) + h > height_) return false;
    const int fd = fileno(file_.get());
    const size_t bytes = size_t(w) * channels_ * sizeof(uint16_t);
    for (uint32_t j = 0; j < h; ++j) {
        // Byte offset of the rectangle's row j; for example with width 4000, 4 channels, x = 100,
        // y = 10 and j = 0 it is (10 * 4000 + 100) * 8 = 320800.
        const off_t at = off_t((size_t(y + j) * width_ + x) * channels_ * sizeof(uint16_t));
        auto* into = reinterpret_cast<char*>(out + size_t(j) * w * channels_);
        size_t done = 0;
        // pread may return fewer bytes than asked for, so it is repeated until the row is full.
        // Zero (end of file) or an error fails the whole read.
        while (done < bytes) {
            const ssize_t n = pread(fd, into + done, bytes - done, at + off_t(done));
            if (n <= 0) return false;
            done += size_t(n);
        }
    }
    return true;
}

// The bit-depth check comes before PrepareScan, so a wrong mode fails before the scanner is set
// up.
std::unique_ptr<SpooledFrame> SpoolRgbiFrame(ScannerSession& session, const ScanRequest& request) {
    if (request.bitDepth != 48) throw ToolError("film scans with infrared are 48-bit (--mode color48)", 2);
    const ScanGeometry g = PrepareScan(session, request);
    auto frame = std::make_unique<SpooledFrame>(g.pixels, g.lines, 4);
    // The colour line count and the replayed line count are checked separately: the replay here,
    // and the colour rows in finish().
    const uint32_t lines = ScanRgbiRows(session, request, g, [&](const uint8_t* rgbi) { frame->append(rgbi); });
    if (lines != g.lines) throw ToolError("the infrared replay ended early");
    frame->finish();
    return frame;
}

std::unique_ptr<SpooledFrame> SpoolRgbFrame(ScannerSession& session, const ScanRequest& request) {
    const ScanGeometry g = PrepareScan(session, request);
    auto frame = std::make_unique<SpooledFrame>(g.pixels, g.lines, 3);
    uint32_t lines = 0;
    // Colour lines are appended straight from the scan at g.lineBytes apart. Any extra lines are
    // dropped, and a short scan is caught by finish().
    StreamScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        for (uint32_t r = 0; r < rows && lines < g.lines; ++r, ++lines) frame->append(data + size_t(r) * g.lineBytes);
    });
    frame->finish();
    return frame;
}

namespace {

// Copies channels [first, first + count) of each spooled row into a 16-bit little-endian file, one
// row at a time. For example, first 3 and count 1 extracts the infrared channel alone.
void WritePlanes(zrt::develop::ScanSource& scan, const std::string& path, uint32_t dpi, uint32_t first, uint32_t count,
                 const imageio::WriteOptions& options) {
    const uint32_t width = scan.width(), channels = scan.channels();
    imageio::OutputFile out(path, imageio::FileTypeOfName(path));
    auto writer = BeginWriter(out, {width, scan.height(), count, 16, dpi}, options);
    std::vector<uint16_t> in(size_t(width) * channels);
    std::vector<uint8_t> row(size_t(width) * count * 2);
    bool failed = false;
    // A failed writeRows ends the loop at once. Finish then throws with the writer's message.
    for (uint32_t y = 0; y < scan.height() && !failed; ++y) {
        if (!scan.read(0, y, width, 1, in.data())) throw ToolError("cannot read the spooled frame back");
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < count; ++c) {
                const uint16_t v = in[size_t(x) * channels + first + c];
                row[2 * (size_t(x) * count + c)] = uint8_t(v);
                row[2 * (size_t(x) * count + c) + 1] = uint8_t(v >> 8);
            }
        failed = !writer->writeRows(row.data(), 1);
    }
    Finish(*writer, out, failed);
}

}  // namespace

nlohmann::json WriteRawFrame(zrt::develop::ScanSource& scan, const std::string& path, uint32_t dpi, InfraredOutput mode,
                             const imageio::WriteOptions& options) {
    // A 4-channel source is taken to carry infrared. With Off, or with Separate, the main file
    // gets only the first three channels.
    const bool infrared = scan.channels() == 4;
    const bool embed = infrared && mode == InfraredOutput::Embedded;
    WritePlanes(scan, path, dpi, 0, embed ? 4 : 3, options);
    nlohmann::json entry = {
        {"file", path}, {"width", scan.width()}, {"height", scan.height()}, {"samples", embed ? 4 : 3}, {"bits", 16}};
    if (infrared && mode == InfraredOutput::Separate) {
        imageio::WriteOptions infraredOptions = options;
        infraredOptions.icc.clear();
        // The infrared file gets the same options minus the ICC profile, since that plane is not
        // colour.
        WritePlanes(scan, InfraredNameFor(path), dpi, 3, 1, infraredOptions);
        entry["infrared"] = InfraredNameFor(path);
    }
    return entry;
}

nlohmann::json ScanFilmWithInfrared(ScannerSession& session, const ScanRequest& request, const std::string& output,
                                    InfraredOutput mode, const imageio::WriteOptions& options) {
    if (request.bitDepth != 48) throw ToolError("film scans with infrared are 48-bit (--mode color48)", 2);
    // Without infrared output, this is an ordinary scan into one file.
    if (mode == InfraredOutput::Off) {
        imageio::OutputFile out(output, imageio::FileTypeOfName(output));
        return ScanToFile(session, request, out, imageio::FileTypeOfName(output), options);
    }
    // The infrared plane is no colour: its own file carries no profile.
    imageio::WriteOptions infraredOptions = options;
    infraredOptions.icc.clear();
    // The time is taken before PrepareScan, so "seconds" includes setting up the scan as well as
    // both passes.
    const auto started = std::chrono::steady_clock::now();
    const ScanGeometry g = PrepareScan(session, request);
    nlohmann::json files = nlohmann::json::array();
    uint32_t irLines = 0;

    if (mode == InfraredOutput::Separate) {
        // Both output files are opened before scanning starts.
        imageio::OutputFile colourOut(output, imageio::FileTypeOfName(output));
        imageio::OutputFile irOut(InfraredNameFor(output), imageio::FileTypeOfName(output));
        auto colour = BeginWriter(colourOut, {g.pixels, g.lines, 3, 16, request.resolution}, options);
        bool failed = false;
        // The scan's colour lines are written unchanged, so their layout must already be the
        // 3-sample 16-bit rows the writer was begun with.
        StreamScan(request, g, [&](const uint8_t* data, uint32_t rows) {
            if (!failed && !colour->writeRows(data, rows)) failed = true;
        });
        // The colour file is finished before the infrared writer begins. A colour failure
        // therefore throws before the replay runs, and `failed` is still false when it is reused
        // below.
        Finish(*colour, colourOut, failed);
        const std::string irPath = InfraredNameFor(output);
        auto ir = BeginWriter(irOut, {g.pixels, g.lines, 1, 16, request.resolution}, infraredOptions);
        std::vector<uint8_t> row(static_cast<size_t>(g.pixels) * 2);
        ReplayInfrared(session, request, [&](const uint8_t* data, uint32_t rows) {
            for (uint32_t r = 0; r < rows && irLines < g.lines; ++r, ++irLines) {
                for (uint32_t x = 0; x < g.pixels; ++x) PutWidenedSample(&row[2 * x], data[r * g.pixels + x]);
                if (!failed && !ir->writeRows(row.data(), 1)) failed = true;
            }
        });
        // A short replay fails the infrared file even when every write succeeded.
        Finish(*ir, irOut, failed || irLines != g.lines);
        files.push_back({{"file", irPath}, {"samples", 1}, {"bits", 16}});
    } else {
        imageio::OutputFile out(output, imageio::FileTypeOfName(output));
        auto writer = BeginWriter(out, {g.pixels, g.lines, 4, 16, request.resolution}, options);
        bool failed = false;
        // The embedded file gets RGBI rows paired through the temporary colour file, as described
        // in ScanRgbiRows.
        irLines = ScanRgbiRows(session, request, g, [&](const uint8_t* rgbi) {
            if (!failed && !writer->writeRows(rgbi, 1)) failed = true;
        });
        Finish(*writer, out, failed || irLines != g.lines);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    nlohmann::json colourEntry = nlohmann::json::object();
    colourEntry["file"] = output;
    colourEntry["width"] = g.pixels;
    colourEntry["height"] = g.lines;
    colourEntry["dpi"] = request.resolution;
    colourEntry["samples"] = mode == InfraredOutput::Embedded ? 4 : 3;
    colourEntry["bits"] = 16;
    colourEntry["seconds"] = seconds;
    // The colour entry goes first. With one file it is returned alone; with the separate infrared
    // file both are listed under a common width and height.
    files.insert(files.begin(), colourEntry);
    return files.size() == 1 ? files[0] : nlohmann::json{{"width", g.pixels}, {"height", g.lines}, {"files", files}};
}

}  // namespace zrt::scanning
