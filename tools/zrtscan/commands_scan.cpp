// `scan` and `preview`: one window to one image, or several pages in a batch.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "scanning/document_page.h"
#include "scanning/paper_sizes.h"
#include "tools/zrtscan/colour_profile.h"
#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/film_scan.h"
#include "tools/zrtscan/image_writer.h"
#include "tools/zrtscan/output_file.h"
#include "tools/zrtscan/scan_job.h"
#include "tools/zrtscan/tool_error.h"

namespace zrtscan {

// Maps a --mode name to bits per pixel, e.g. gray16 gives 16 and color48 gives 48; any other name,
// "color24" included, falls through to 24.
uint8_t DepthOfMode(const std::string& mode) {
    if (mode == "gray8") return 8;
    if (mode == "gray16") return 16;
    if (mode == "color48") return 48;
    if (mode == "lineart") return 8;  // thresholded from the grey scan
    return 24;
}

// Accepts only a file of exactly one or three tables and loads each into the scanner in file
// order, so a short or padded file is refused before any table is set.
static void LoadGamma(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw ToolError("cannot read gamma file " + path);
    // The stream was opened at its end (ios::ate), so tellg gives the file size in bytes.
    const std::streamsize size = in.tellg();
    // Bytes in one table: 65536 entries of 2 bytes, 131072 bytes; three tables take 393216.
    constexpr std::streamsize kTable = 65536 * 2;
    if (size != kTable && size != 3 * kTable)
        throw ToolError("gamma file must hold 1 or 3 tables of 65536 16-bit entries");
    // Back to the start, since the size check left the read position at the end.
    in.seekg(0);
    std::vector<uint16_t> table(65536);
    const int tables = size == kTable ? 1 : 3;
    for (int t = 0; t < tables; ++t) {
        std::vector<uint8_t> raw(kTable);
        in.read(reinterpret_cast<char*>(raw.data()), kTable);
        // Entries are little-endian: the bytes 0x34, 0x12 give 0x1234.
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        // A single table goes to SetGamma with 0 as its third argument; three tables go as 1, 2
        // and 3.
        ScannerSession::Check("SetGamma", SetGamma(0, table.data(), tables == 1 ? 0 : t + 1, 0));
    }
}

// Loads the scanner's gamma tables and returns the ICC profile bytes that describe the result; an
// empty vector means no profile is embedded.
std::vector<uint8_t> SetUpEncoding(const ImageFormat& format, const std::string& gammaFile) {
    if (!gammaFile.empty()) {
        // The user's own curve: the tool cannot say what it encodes.
        LoadGamma(gammaFile);
        return {};
    }
    // Only 8-bit samples are encoded as sRGB; 16-bit samples keep the identity curve, so their
    // profile says linear sRGB.
    const bool eightBit = format.bitsPerSample == 8;
    // The scanner's gamma tables encode 8-bit samples; 48-bit lines pass
    // through the same tables in the engine, so they get the identity.
    const std::vector<uint16_t> table = eightBit ? SrgbEncodeTable() : IdentityTable();
    ScannerSession::Check("SetGamma", SetGamma(0, table.data(), 0, 0));
    return IccProfile(eightBit ? Encoding::Srgb : Encoding::LinearSrgb, format.samplesPerPixel);
}

// Has a side effect beyond building options: SetUpEncoding loads gamma tables into the scanner, so
// this must run before the scan whose file it describes.
WriteOptions OptionsFor(const ScannerSession& session, const ImageFormat& format, const std::string& gammaFile,
                        const std::string& compress, int quality) {
    WriteOptions options;
    options.compress = compress;
    options.quality = quality;
    options.icc = SetUpEncoding(format, gammaFile);
    const ScannerAreas areas = session.areas();
    // Metadata takes the vendor and model the scanner reports, with the current time.
    options.metadata = MetadataNow(areas.vendor, areas.model);
    return options;
}

// Builds the scan window in scanner units: the given area, or else the whole film or glass area of
// the chosen source.
ScanRequest BuildRequest(const ScannerAreas& areas, ScanSource source, uint16_t resolution, uint8_t depth,
                         const std::optional<AreaMm>& area, bool quiet) {
    ScanRequest r;
    r.source = source;
    r.resolution = resolution;
    r.bitDepth = depth;
    r.quiet = quiet;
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

// -l -t -x -y: what is not given reaches to the edge of the glass or film area.
static AreaMm AreaFromGeometry(const GeometryMm& g, const ScannerAreas& areas, bool film) {
    // Example: a glass 216 mm wide with -l 20 and no -x gives a width of 196 mm; a missing -t
    // counts as 0.
    const double fullW = UnitsToMm(film ? areas.filmWidth : areas.flatbedWidth);
    const double fullH = UnitsToMm(film ? areas.filmHeight : areas.flatbedHeight);
    AreaMm a;
    a.x = g.left.value_or(0);
    a.y = g.top.value_or(0);
    a.width = g.width.value_or(fullW - a.x);
    a.height = g.height.value_or(fullH - a.y);
    // A left or top edge at or past the far side leaves no width or height; this is refused with
    // exit code 2, as usage errors are.
    if (a.width <= 0 || a.height <= 0) {
        char text[160];
        std::snprintf(text, sizeof text, "-l %.1f -t %.1f lies outside the %s, %.1f x %.1f mm", a.x, a.y,
                      film ? "film area" : "glass", fullW, fullH);
        throw ToolError(text, 2);
    }
    return a;
}

// The first page begins the writer on `stream`; each later page only starts a new page in the same
// writer.
nlohmann::json ScanPage(ScannerSession& session, const ScanRequest& request, ImageWriter& writer, std::FILE* stream,
                        const WriteOptions& options, bool first) {
    const auto started = std::chrono::steady_clock::now();
    const ScanGeometry g = PrepareScan(session, request);
    const ImageFormat format{g.pixels, g.lines, g.samplesPerPixel, g.bitsPerSample, request.resolution};
    if (!(first ? writer.begin(stream, format, options) : writer.nextPage(format))) throw ToolError(writer.error());
    bool writeFailed = false;
    // The callback never throws: after the first failed write it drops the remaining rows, and the
    // failure is raised once RunScan has returned.
    RunScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        if (!writeFailed && !writer.writeRows(data, rows)) writeFailed = true;
    });
    if (writeFailed) throw ToolError(writer.error());
    // The time counted includes PrepareScan as well as the scan itself.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return {{"width", g.pixels},       {"height", g.lines}, {"dpi", request.resolution}, {"samples", g.samplesPerPixel},
            {"bits", g.bitsPerSample}, {"seconds", seconds}};
}

nlohmann::json ScanToFile(ScannerSession& session, const ScanRequest& request, OutputFile& out, FileType type,
                          const WriteOptions& options) {
    auto writer = CreateImageWriter(type);
    nlohmann::json summary = ScanPage(session, request, *writer, out.stream(), options, true);
    // The file is committed only after the writer has finished, so a scan that fails midway never
    // commits its output.
    if (!writer->finish()) throw ToolError(out.path() + ": " + writer->error());
    out.commit();
    summary["file"] = out.path();
    summary["format"] = FileTypeName(type);
    return summary;
}

namespace {

bool HasPageNumber(const std::string& pattern) { return pattern.find("%d") != std::string::npos; }

// The pattern is used as the snprintf format, which is why PlanBatch lets through only one %d and
// no other %. Example: "page%d.tiff" with page 3 gives "page3.tiff"; names over 4095 characters
// are cut short.
std::string PageName(const std::string& pattern, int page) {
    char name[4096];
    std::snprintf(name, sizeof name, pattern.c_str(), page);
    return name;
}

// Where the pages of a batch go: numbered files, or pages of one PDF.
struct BatchPlan {
    std::string pattern;  // with %d: one file per page
    std::string single;   // else: the one PDF
};

// Chooses between one file per page and one PDF. "-o -" counts as no output name, and
// --batch=PATTERN cannot be combined with an -o name.
BatchPlan PlanBatch(const ScanOptions& o, FileType type) {
    BatchPlan plan;
    const std::string output = o.output == "-" ? "" : o.output;
    if (!o.batchPattern.empty() && !output.empty())
        throw ToolError("give either --batch=PATTERN or -o FILE.pdf, not both", 2);
    // Order of choice: the batch pattern, then -o, then "out%d." followed by the type's name.
    const std::string name = !o.batchPattern.empty() ? o.batchPattern
                             : !output.empty()       ? output
                                                     : std::string("out%d.") + FileTypeName(type);
    if (HasPageNumber(name)) {
        // Only one conversion, and only %d: the pattern goes to snprintf.
        const size_t first = name.find('%');
        // The first % must begin "%d" and no second % may follow: "scan%d.png" passes, while
        // "%s%d.png" and "p%d-%d.png" are refused.
        if (name.find('%', first + 1) != std::string::npos || name.compare(first, 2, "%d") != 0)
            throw ToolError("the batch pattern may hold one %d and no other %", 2);
        plan.pattern = name;
    } else if (type == FileType::Pdf) {
        plan.single = name;
    } else {
        throw ToolError("several pages go to numbered files (--batch=page%d." + std::string(FileTypeName(type)) +
                            ") or into one PDF",
                        2);
    }
    return plan;
}

// --format wins over any name. A batch takes its type from its pattern when one is given,
// otherwise from -o. No name, or "-", means PNM on standard output.
FileType ResolveType(const ScanOptions& o) {
    if (!o.format.empty()) return *FileTypeFromFormat(o.format);
    const std::string& named = o.batch && !o.batchPattern.empty() ? o.batchPattern : o.output;
    if (named.empty() || named == "-") return FileType::Pnm;  // the usual stream format
    if (const auto type = FileTypeFromName(named)) return *type;
    throw ToolError("cannot tell the format of " + named +
                        ": give --format or a name ending .tiff, .png, .pnm, "
                        ".jpeg or .pdf",
                    2);
}

// The document options that cannot go together, refused before the scanner moves.
void CheckDocumentOptions(const ScanOptions& o, FileType type, ScanSource source, uint8_t depth) {
    // A negative threshold means --threshold was not given.
    const bool lineart = o.mode == "lineart";
    if (!o.ocr.empty() && type != FileType::Pdf)
        throw ToolError("--ocr writes a searchable PDF: give -o FILE.pdf or --format pdf (not " +
                            std::string(FileTypeName(type)) + ")",
                        2);
    if (o.threshold >= 0 && !lineart) throw ToolError("--threshold applies to --mode lineart", 2);
    // Depth 8 covers gray8 and lineart (lineart is scanned as 8-bit grey) and 24 covers color24,
    // so gray16 and color48 are refused for --ocr and --crop auto.
    const bool eightBit = depth == 8 || depth == 24;
    if ((!o.ocr.empty() || o.cropAuto) && !eightBit)
        throw ToolError(std::string(o.cropAuto ? "--crop auto" : "--ocr") +
                            " works on 8-bit scans: --mode color24, gray8 or lineart",
                        2);
    if ((o.cropAuto || !o.size.empty()) && source != ScanSource::Flatbed)
        throw ToolError(std::string(o.cropAuto ? "--crop auto" : "--size") + " applies to the glass", 2);
    if ((o.cropAuto || !o.size.empty()) && (o.area || o.geometry.any()))
        throw ToolError(
            std::string(o.cropAuto ? "--crop auto" : "--size") + " chooses the area: leave out --area and -l -t -x -y",
            2);
    if (o.cropAuto && !o.size.empty()) throw ToolError("give either --crop auto or --size", 2);
}

// The paper's window from the glass's origin, exactly its pixels at the
// scan's resolution; refused when the paper is larger than the glass.
void ApplyPaperSize(ScanRequest& request, const ScannerAreas& areas, const std::string& name) {
    // The window from BuildRequest is replaced entirely: it starts at the glass origin and has the
    // paper's size converted at the request's resolution, so the same paper needs more units at a
    // higher dpi.
    const PaperSize paper = *FindPaperSize(name);
    const uint32_t width = PaperUnits(paper.widthMm, request.resolution);
    const uint32_t height = PaperUnits(paper.heightMm, request.resolution);
    // The paper's size is compared with the glass in the same scanner units, so a paper only
    // slightly larger than the glass is still refused.
    if (width > areas.flatbedWidth || height > areas.flatbedHeight) {
        char text[200];
        std::snprintf(text, sizeof text, "--size %s is %.1f x %.1f mm, larger than the glass (%.1f x %.1f mm)",
                      paper.name, paper.widthMm, paper.heightMm, UnitsToMm(areas.flatbedWidth),
                      UnitsToMm(areas.flatbedHeight));
        throw ToolError(text, 2);
    }
    request.x = areas.flatbedX;
    request.y = areas.flatbedY;
    request.width = width;
    request.height = height;
}

// Line art is thresholded from an sRGB-encoded grey scan and carries no
// colour profile: black and white need none.
WriteOptions DocumentWriteOptions(const ScannerSession& session, const ImageFormat& shape, const ScanOptions& o) {
    // A line-art shape has 1 bit per sample, but the scan behind it is 8-bit grey, so the gamma is
    // set up as for 8-bit (sRGB) and the profile that results is then dropped.
    ImageFormat scanned = shape;
    if (shape.bitsPerSample == 1) scanned.bitsPerSample = 8;
    WriteOptions options = OptionsFor(session, scanned, o.gammaFile, o.compress, o.quality);
    if (shape.bitsPerSample == 1) options.icc.clear();
    return options;
}

// Waits for Enter on standard input; false at end of input.
bool PromptForPage(int page) {
    // The prompt goes to stderr, so it does not mix with an image written to standard output.
    std::fprintf(stderr, "Place page %d and press Enter (end of input finishes the batch)\n", page);
    std::string line;
    return static_cast<bool>(std::getline(std::cin, line));
}

}  // namespace

// Every check that can refuse the options runs before ScannerSession opens the device: the type,
// the option combinations, the format support, the terminal and the output files.
int RunScan(GlobalOptions& global, const ScanOptions& options) {
    const FileType type = ResolveType(options);
    const uint8_t depth = DepthOfMode(options.mode);
    // Any source other than "flatbed" or "film" is taken as film with infrared.
    const ScanSource source = options.source == "flatbed" ? ScanSource::Flatbed
                              : options.source == "film"  ? ScanSource::Film
                                                          : ScanSource::FilmInfrared;
    const bool lineart = options.mode == "lineart";
    // Width and height stay 0 until the scan is prepared; the shape only drives the support check
    // and the encoding. Example: color48 gives 3 samples of 16 bits; gray8 gives 1 of 8; film-ir
    // gives 4 samples.
    ImageFormat shape{0, 0, source == ScanSource::FilmInfrared ? 4u : (depth >= 24 ? 3u : 1u),
                      lineart           ? 1u
                      : depth % 16 == 0 ? 16u
                                        : 8u,
                      options.resolution};
    CheckDocumentOptions(options, type, source, depth);
    // Only the compression is filled in: enough for Unsupported to say whether this type can hold
    // this shape with it.
    WriteOptions probe;
    probe.compress = options.compress;
    if (const std::string why = Unsupported(type, shape, probe); !why.empty()) throw ToolError(why, 2);

    const bool toStdout = !options.batch && (options.output.empty() || options.output == "-");
    if (toStdout && ::isatty(STDOUT_FILENO))
        throw ToolError("will not write an image to a terminal: give -o FILE or redirect standard output", 2);
    if (source == ScanSource::FilmInfrared && (toStdout || options.batch || type != FileType::Tiff))
        throw ToolError("--source film-ir writes one RGBI TIFF file: give -o FILE.tiff", 2);
    // With the image on standard output, the summary moves to stderr so it does not mix into the
    // image data.
    if (toStdout || (options.batch && options.output == "-")) {
        // The image owns standard output; summaries and JSON errors move aside.
        global.summaryToStderr = true;
    }

    // Every output is checked before the scanner moves.
    BatchPlan plan;
    std::unique_ptr<OutputFile> out;
    if (options.batch) {
        plan = PlanBatch(options, type);
        // For a numbered batch, only the first page's file is opened here as the check; each later
        // page opens its own file inside the loop.
        out = std::make_unique<OutputFile>(
            plan.single.empty() ? PageName(plan.pattern, options.batchStart) : plan.single, type);
    } else if (source != ScanSource::FilmInfrared) {
        out = std::make_unique<OutputFile>(toStdout ? "-" : options.output, type);
    } else {
        // The check object goes out of scope at once; ScanFilmWithInfrared opens the real file
        // later under the same name.
        OutputFile check(options.output, type);  // removed again: the film code writes its own
    }

    ScannerSession session(global.device);
    const ScannerAreas areas = session.areas();
    std::optional<AreaMm> area = options.area;
    // -l -t -x -y take the place of --area when any of them is given.
    if (options.geometry.any()) area = AreaFromGeometry(options.geometry, areas, source != ScanSource::Flatbed);
    ScanRequest request = BuildRequest(areas, source, options.resolution, depth, area, global.quiet);
    request.forceProgress = global.progress;
    // --size replaces whatever window BuildRequest chose.
    if (!options.size.empty()) ApplyPaperSize(request, areas, options.size);
    // The OCR languages are checked before the scanner moves.
    std::unique_ptr<TextRecogniser> recogniser;
    if (!options.ocr.empty()) recogniser = std::make_unique<TextRecogniser>(options.ocr);
    DocumentSteps steps;
    steps.cropAuto = options.cropAuto;
    steps.lineart = lineart;
    steps.threshold = options.threshold;
    steps.ocr = recogniser.get();
    // Any document step (auto crop, line art or OCR) sends the page through ScanDocumentPage;
    // otherwise it is a plain ScanPage.
    const auto scanPage = [&](ImageWriter& writer, std::FILE* stream, const WriteOptions& o, bool first) {
        return steps.any() ? ScanDocumentPage(session, request, writer, stream, o, first, steps)
                           : ScanPage(session, request, writer, stream, o, first);
    };
    // Works as ScanToFile does, but through scanPage, so the document steps apply; it still
    // commits only after finish succeeds.
    const auto scanToFile = [&](OutputFile& file, const WriteOptions& o) {
        auto writer = CreateImageWriter(type);
        nlohmann::json summary = scanPage(*writer, file.stream(), o, true);
        if (!writer->finish()) throw ToolError(file.path() + ": " + writer->error());
        file.commit();
        summary["file"] = file.path();
        summary["format"] = FileTypeName(type);
        return summary;
    };

    nlohmann::json files = nlohmann::json::array();
    if (source == ScanSource::FilmInfrared) {
        files.push_back(ScanFilmWithInfrared(session, request, options.output, InfraredOutput::Embedded,
                                             OptionsFor(session, shape, options.gammaFile, options.compress, 85)));
    } else if (!options.batch) {
        files.push_back(scanToFile(*out, DocumentWriteOptions(session, shape, options)));
    } else {
        const WriteOptions writeOptions = DocumentWriteOptions(session, shape, options);
        // Example: start 1 with a count of 5 scans pages 1 to 5; prompting without a count runs
        // until input ends; otherwise one page.
        const int last = options.batchCount > 0 ? options.batchStart + options.batchCount - 1
                         : options.batchPrompt  ? INT32_MAX
                                                : options.batchStart;
        std::unique_ptr<ImageWriter> pdf;
        nlohmann::json pages = nlohmann::json::array();
        for (int page = options.batchStart; page <= last; ++page) {
            // No prompt comes before the first page; each later page waits for Enter, and end of
            // input ends the batch.
            if (page > options.batchStart && options.batchPrompt && !PromptForPage(page)) break;
            request.label = "page " + std::to_string(page);
            if (plan.single.empty()) {
                // The first page reuses the file opened before the scan; resetting `out`
                // afterwards makes each later page open its own numbered file.
                if (!out) out = std::make_unique<OutputFile>(PageName(plan.pattern, page), type);
                files.push_back(scanToFile(*out, writeOptions));
                out.reset();
                continue;
            }
            if (!pdf) pdf = CreateImageWriter(type);
            // pages.empty() is true only for the PDF's first page, which begins the writer on the
            // single output's stream; later pages are added to the same writer.
            pages.push_back(scanPage(*pdf, out->stream(), writeOptions, pages.empty()));
        }
        // The single PDF is finished and committed once, after its last page.
        if (pdf) {
            if (!pdf->finish()) throw ToolError(out->path() + ": " + pdf->error());
            out->commit();
            files.push_back({{"file", out->path()}, {"format", "pdf"}, {"pages", pages}});
        }
    }

    if (global.json) {
        EmitSummary(global, {{"files", files}});
    } else {
        std::FILE* text = global.summaryToStderr ? stderr : stdout;
        for (const nlohmann::json& f : files) {
            if (f.contains("pages")) {
                std::fprintf(text, "Wrote %s: %zu pages, %u dpi\n", f["file"].get<std::string>().c_str(),
                             f["pages"].size(), options.resolution);
            } else if (!global.summaryToStderr || !global.quiet) {
                const std::string name = f["file"] == "-" ? "standard output" : f["file"].get<std::string>();
                std::fprintf(text, "Wrote %s: %u x %u pixels, %u dpi\n", name.c_str(), f["width"].get<uint32_t>(),
                             f["height"].get<uint32_t>(), options.resolution);
            }
        }
    }
    return 0;
}

// Only a film preview: without a film adapter it stops before scanning. It always scans 48-bit,
// with no gamma file, no compression and quality 85.
int RunPreview(const GlobalOptions& global, const std::string& output, uint16_t resolution) {
    const std::optional<FileType> type = FileTypeFromName(output);
    if (!type) throw ToolError("cannot tell the format of " + output + " (use .tiff)", 2);
    OutputFile out(output, *type);
    ScannerSession session(global.device);
    if (!session.filmAdapterPresent()) throw ToolError("preview: no film adapter is connected");
    ScanRequest request = BuildRequest(session.areas(), ScanSource::Film, resolution, 48, std::nullopt, global.quiet);
    request.label = "preview";
    request.forceProgress = global.progress;
    // A 16-bit shape makes OptionsFor load the identity gamma and embed a linear sRGB profile.
    const ImageFormat shape{0, 0, 3, 16, resolution};
    const WriteOptions options = OptionsFor(session, shape, "", "none", 85);
    nlohmann::json summary;
    // At 300 dpi or more the preview is a plain film scan written straight to the file; below
    // that, the preview is built in memory first and then written.
    if (resolution >= kLeastFilmResolution) {
        summary = ScanToFile(session, request, out, *type, options);
    } else {
        // Below what film scans allow: scanned finer and averaged down.
        const PreviewImage preview = ScanPreviewImage(session, request);
        auto writer = CreateImageWriter(*type);
        // The whole preview is written in one writeRows call, since all `height` rows are already
        // in memory.
        if (!writer->begin(out.stream(), {preview.width, preview.height, 3, 16, resolution}, options) ||
            !writer->writeRows(preview.pixels.data(), preview.height) || !writer->finish())
            throw ToolError(output + ": " + writer->error());
        out.commit();
        summary = {{"file", output}, {"width", preview.width}, {"height", preview.height}, {"dpi", resolution}};
    }
    if (global.json)
        EmitSummary(global, {{"files", {summary}}});
    else
        std::printf("Wrote %s: %u x %u pixels, 48-bit, %u dpi\n", output.c_str(), summary["width"].get<uint32_t>(),
                    summary["height"].get<uint32_t>(), resolution);
    return 0;
}

}  // namespace zrtscan
