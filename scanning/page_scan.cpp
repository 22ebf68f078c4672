/*
 * Carries a scan from a request to a written page. BuildRequest places the window, SetUpEncoding
 * loads the gamma tables into the engine and picks the ICC profile the file carries, and
 * OptionsFor adds the scanner and the time. ScanPage prepares the scan, begins or continues a
 * writer and streams the lines into it. ScanToFile does one page with a fresh writer and commits
 * the output only once the writer has finished.
 */
#include "scanning/page_scan.h"

#include <chrono>
#include <fstream>
#include <vector>

#include "imageio/colour_profile.h"
#include "imageio/tool_error.h"
#include "imageio/writer_factory.h"

namespace zrt::scanning {

namespace {

void LoadGamma(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw ToolError("cannot read gamma file " + path);
    // Opened at the end, tellg gives the file's size; the seekg(0) below returns to the start for
    // reading.
    const std::streamsize size = in.tellg();
    // One table is 65536 two-byte entries, 131072 bytes; only one table or three (393216 bytes)
    // are accepted.
    constexpr std::streamsize kTable = 65536 * 2;
    if (size != kTable && size != 3 * kTable)
        throw ToolError("gamma file must hold 1 or 3 tables of 65536 16-bit entries");
    in.seekg(0);
    std::vector<uint16_t> table(65536);
    const int tables = size == kTable ? 1 : 3;
    for (int t = 0; t < tables; ++t) {
        std::vector<uint8_t> raw(kTable);
        in.read(reinterpret_cast<char*>(raw.data()), kTable);
        // Entries are little-endian: the bytes 0x34 then 0x12 give 0x1234.
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        // A single table is passed with 0 as the third argument; three tables are passed as 1, 2
        // and 3 in file order.
        ScannerSession::check("SetGamma", SetGamma(0, table.data(), tables == 1 ? 0 : t + 1, 0));
    }
}

}  // namespace

std::vector<uint8_t> SetUpEncoding(const imageio::ImageFormat& format, const std::string& gammaFile, bool rawColour) {
    if (!gammaFile.empty()) {
        // The user's own curve: the tool cannot say what it encodes.
        LoadGamma(gammaFile);
        // An empty vector means the file carries no profile.
        return {};
    }
    const bool eightBit = format.bitsPerSample == 8;
    // The scanner's gamma tables encode 8-bit samples; 48-bit lines pass
    // through the same tables in the engine, so they get the identity.
    const std::vector<uint16_t> table = eightBit ? imageio::SrgbEncodeTable() : imageio::IdentityTable();
    ScannerSession::check("SetGamma", SetGamma(0, table.data(), 0, 0));
    // The scanner's own colour is no standard one: such a file claims none.
    if (rawColour && format.samplesPerPixel >= 3) return {};
    // The 8-bit tables encode sRGB, so the profile says sRGB; 16-bit samples pass the identity
    // table and are tagged linear sRGB.
    return imageio::IccProfile(eightBit ? imageio::Encoding::Srgb : imageio::Encoding::LinearSrgb,
                               format.samplesPerPixel);
}

imageio::WriteOptions OptionsFor(const ScannerSession& session, const imageio::ImageFormat& format,
                                 const std::string& gammaFile, const std::string& compress, int quality,
                                 bool rawColour) {
    imageio::WriteOptions options;
    options.compress = compress;
    options.quality = quality;
    options.icc = SetUpEncoding(format, gammaFile, rawColour);
    const ScannerAreas areas = session.areas();
    options.metadata = imageio::MetadataNow(areas.vendor, areas.model);
    return options;
}

ScanRequest BuildRequest(const ScannerAreas& areas, ScanSource source, uint16_t resolution, uint8_t depth,
                         const std::optional<AreaMm>& area) {
    ScanRequest r;
    r.source = source;
    r.resolution = resolution;
    r.bitDepth = depth;
    const bool film = source != ScanSource::Flatbed;
    if (area) {
        // Film areas are given relative to the film area's corner.
        r.x = (film ? areas.filmX : 0) + MmToUnits(area->x);
        r.y = (film ? areas.filmY : 0) + MmToUnits(area->y);
        r.width = MmToUnits(area->width);
        r.height = MmToUnits(area->height);
    } else if (film) {
        r.x = areas.filmX;
        r.y = areas.filmY;
        r.width = areas.filmWidth;
        r.height = areas.filmHeight;
    } else {
        r.x = areas.flatbedX;
        r.y = areas.flatbedY;
        r.width = areas.flatbedWidth;
        r.height = areas.flatbedHeight;
    }
    return r;
}

nlohmann::json ScanPage(ScannerSession& session, const ScanRequest& request, imageio::ImageWriter& writer,
                        std::FILE* stream, const imageio::WriteOptions& options, bool first, const std::string& name) {
    // Errors are prefixed with the stream's name, as in "out.tif: ", or with nothing when name is
    // empty.
    const std::string context = name.empty() ? "" : name + ": ";
    const auto started = std::chrono::steady_clock::now();
    const ScanGeometry g = PrepareScan(session, request);
    const imageio::ImageFormat format{g.pixels, g.lines, g.samplesPerPixel, g.bitsPerSample, request.resolution};
    // Only the first page begins the writer on the stream; later pages go through nextPage with
    // their own format.
    if (!(first ? writer.begin(stream, format, options) : writer.nextPage(format)))
        throw ToolError(context + writer.error());
    bool writeFailed = false;
    // After a failed write, the callback drops later rows but lets StreamScan read the scan to its
    // end, and the error is thrown only then.
    StreamScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        if (!writeFailed && !writer.writeRows(data, rows)) writeFailed = true;
    });
    if (writeFailed) throw ToolError(context + writer.error());
    // The time counts from before PrepareScan, so it covers the set-up as well as the streaming.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return {{"width", g.pixels},       {"height", g.lines}, {"dpi", request.resolution}, {"samples", g.samplesPerPixel},
            {"bits", g.bitsPerSample}, {"seconds", seconds}};
}

nlohmann::json ScanToFile(ScannerSession& session, const ScanRequest& request, imageio::OutputFile& out,
                          imageio::FileType type, const imageio::WriteOptions& options) {
    auto writer = imageio::CreateImageWriter(type);
    nlohmann::json summary = ScanPage(session, request, *writer, out.stream(), options, true, out.name());
    if (!writer->finish()) throw ToolError(out.name() + ": " + writer->error());
    // Committed only after finish succeeds, so a throw anywhere above leaves the output
    // uncommitted.
    out.commit();
    summary["file"] = out.path();
    summary["format"] = imageio::FileTypeName(type);
    return summary;
}

}  // namespace zrt::scanning
