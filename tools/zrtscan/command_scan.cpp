// `scan`: one window to one image, or several pages in a batch.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "imageio/file_format.h"
#include "imageio/input_colour.h"
#include "imageio/output_file.h"
#include "imageio/writer_factory.h"
#include "scanning/document_page.h"
#include "scanning/film_scan.h"
#include "scanning/page_scan.h"
#include "scanning/paper_sizes.h"
#include "scanning/units.h"
#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/option_checks.h"

namespace zrtscan {

using namespace zrt::imageio;
using namespace zrt::scanning;

namespace {

// scanimage's geometry: left, top, width, height in mm; each may be left out.
struct GeometryMm {
    std::optional<double> left, top, width, height;
    // True when at least one of -l -t -x -y was given; Scan then builds the area from these. The
    // parser refuses them together with --area, so they never compete with a typed area.
    bool any() const { return left || top || width || height; }
};

// One instance is shared through a shared_ptr by the parser, its callback and the deferred run.
// The callback turns areaText, modeText and depth into area and mode, and sets batch, before Scan
// reads any field.
struct ScanOptions {
    uint16_t resolution = 300;
    std::string mode = "color24";
    std::optional<AreaMm> area;
    GeometryMm geometry;
    std::string source = "flatbed";
    std::string gammaFile;
    bool rawColour = false;  // the scanner's own colour, no profile
    std::string profile;     // the scanner's input profile; "" the shipped one
    std::string output;      // "" or "-": standard output
    std::string format;      // tiff, png, pnm, jpeg, pdf; "" from the name
    std::string compress = "none";
    int quality = 85;
    // Several pages: numbered files from a pattern, or one PDF.
    bool batch = false;
    // Stays empty when --batch is given without a value; PlanBatch then falls back to -o or a
    // default name.
    std::string batchPattern;
    int batchCount = 0;  // 0: one page unless --batch-prompt
    // The number PageName puts into the pattern for the first page; later pages count up from it.
    int batchStart = 1;
    bool batchPrompt = false;
    int passes = 1;  // scans of each page, averaged
    // Documents: OCR languages ("" for none), the automatic crop, a paper
    // size from the glass's origin, the line-art threshold (-1 automatic).
    std::string ocr;
    bool cropAuto = false;
    std::string size;
    int threshold = -1;
    // As typed, before the callback reads them into the fields above.
    std::string areaText, modeText = "color24";
    // Only consulted when the mode is the generic "color", "gray" or "grey".
    int depth = 8;
};

// Returns bits per pixel over all channels, not per sample. Any name not listed, color24 included,
// falls through to 24. Modes arrive here already normalised by ModeFor, so "grey8" never reaches
// this function.
uint8_t DepthOfMode(const std::string& mode) {
    if (mode == "gray8") return 8;
    if (mode == "gray16") return 16;
    if (mode == "color48") return 48;
    if (mode == "lineart") return 8;  // thresholded from the grey scan
    return 24;
}

// Only the form and the signs are checked here: x and y may be 0, while width and height must be
// positive.
AreaMm ParseArea(const std::string& text) {
    AreaMm area;
    char rest = 0;
    // A fifth match means text trailed the four numbers, so the result is refused. For example,
    // "10,10,50,30mm" reads 'm' into rest, returns 5 and throws; "10,10,50" returns 3 and throws
    // too.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &area.x, &area.y, &area.width, &area.height, &rest) != 4 ||
        area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0)
        throw CLI::ValidationError("--area", "expected x,y,w,h in millimetres, e.g. 10,10,50,30");
    return area;
}

// "color", "gray" with --depth, or one of ours.
std::string ModeFor(std::string mode, int depth) {
    // Lowercases the mode so that spellings such as "Color" or "GRAY", which the parser accepts
    // case-insensitively, match below.
    for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Depth 16 picks the 48-bit colour mode and anything else the 24-bit one. For example, --mode
    // Color --depth 16 becomes color48. For named modes such as color24, --depth has no effect.
    if (mode == "color") return depth == 16 ? "color48" : "color24";
    if (mode == "gray" || mode == "grey") return depth == 16 ? "gray16" : "gray8";
    if (mode == "grey8") return "gray8";
    if (mode == "grey16") return "gray16";
    // Explicit modes such as color24 or lineart pass through, lowercased.
    return mode;
}

// -l -t -x -y: what is not given reaches to the edge of the glass or film
// area. Each value given is checked on its own and told in mm with the
// range it may take, as the engine's area errors are.
AreaMm AreaFromGeometry(const GeometryMm& g, const ScannerAreas& areas, bool film) {
    // Full extent in mm of the film area when film is set, which covers both film and film-ir,
    // otherwise of the glass.
    const double fullW = UnitsToMm(film ? areas.filmWidth : areas.flatbedWidth);
    const double fullH = UnitsToMm(film ? areas.filmHeight : areas.flatbedHeight);
    // Returns quietly when the value is absent or in range. Edges take [0, full) and sizes take
    // (0, full]. On a 216 mm glass, -l 216 is refused while -x 216 is accepted.
    const auto check = [&](const char* name, const std::optional<double>& value, bool edge, double full) {
        // An edge may lie at 0, a size may not; neither beyond the far side.
        if (!value || (edge ? *value >= 0 && *value < full : *value > 0 && *value <= full)) return;
        char text[200];
        std::snprintf(text, sizeof text, "%s %.6g mm lies outside the %s, %.1f x %.1f mm: %s takes %s %.1f mm", name,
                      *value, film ? "film area" : "glass", fullW, fullH, name, edge ? "0 up to" : "more than 0 up to",
                      full);
        throw ToolError(text, 2);
    };
    check("-l", g.left, true, fullW);
    check("-t", g.top, true, fullH);
    check("-x", g.width, false, fullW);
    check("-y", g.height, false, fullH);
    // Missing values reach to the far edge. For example, -l 20 alone on a 216 mm wide glass gives
    // x 20 and width 196, and top 0 with the full height.
    AreaMm a;
    a.x = g.left.value_or(0);
    a.y = g.top.value_or(0);
    a.width = g.width.value_or(fullW - a.x);
    a.height = g.height.value_or(fullH - a.y);
    return a;
}

// The one conversion a batch pattern holds: %d, or with printf's zero
// padding and width (%03d, %-4d); "%%" is a percent sign. Returns where it
// starts, or npos when there is none; throws when the pattern holds any
// other conversion, since it goes to snprintf.
size_t PageNumberAt(const std::string& pattern) {
    // Holds the start of the first %d seen; meeting a second conversion throws.
    size_t found = std::string::npos;
    // The body moves `at` past each escape or conversion, so the next find starts after it.
    for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at)) {
        // Skips both characters, so the second % of "%%" is never taken as the start of a
        // conversion.
        if (pattern.compare(at, 2, "%%") == 0) {
            at += 2;
            continue;
        }
        size_t end = at + 1;
        while (end < pattern.size() && (pattern[end] == '0' || pattern[end] == '-')) ++end;
        // Marks where the width digits begin, after any run of '0' and '-' flags.
        const size_t digits = end;
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
        // Refused when the pattern ends after '%', when the conversion is not 'd' (%s, %ld, %x),
        // when the width has more than two digits (%12d passes, %123d throws), or when a %d was
        // already found.
        if (end >= pattern.size() || pattern[end] != 'd' || end - digits > 2 || found != std::string::npos)
            throw ToolError(
                "the batch pattern " + pattern +
                    " may hold one page number (%d, or %03d for 001) and no other % (%% for a percent sign)",
                2);
        found = at;
        // Resumes just after the 'd'.
        at = end + 1;
    }
    return found;
}

// Throws on a malformed pattern rather than returning false, so callers validate the pattern as a
// side effect.
bool HasPageNumber(const std::string& pattern) { return PageNumberAt(pattern) != std::string::npos; }

// The pattern goes to snprintf as the format string. PageNumberAt has limited it to at most one
// %d, so the single int argument matches it; with no %d the number goes unused. Names longer than
// 4095 characters are cut short.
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

// The name comes from the batch pattern, else from -o, else from "out%d." plus the format name;
// "-" counts as no output. For example, PNG with neither given gives out%d.png and pages out1.png,
// out2.png. -o book.pdf gives one PDF, and -o book.png throws.
BatchPlan PlanBatch(const ScanOptions& o, FileType type) {
    BatchPlan plan;
    const std::string output = o.output == "-" ? "" : o.output;
    // A pattern and an explicit file would name the same pages twice, so the pair is refused.
    if (!o.batchPattern.empty() && !output.empty())
        throw ToolError("give either --batch=PATTERN or -o FILE.pdf, not both", 2);
    const std::string name = !o.batchPattern.empty() ? o.batchPattern
                             : !output.empty()       ? output
                                                     : std::string("out%d.") + FileTypeName(type);
    if (HasPageNumber(name)) {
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

FileType ResolveType(const ScanOptions& o) {
    // In a batch with a pattern, the pattern names the format; otherwise -o does.
    const std::string& named = o.batch && !o.batchPattern.empty() ? o.batchPattern : o.output;
    if (!o.format.empty()) {
        // A name that says another format would hold data it does not name.
        const FileType type = *FileTypeFromFormat(o.format);
        // "-" has no extension to compare. A name without a known extension is also accepted
        // together with --format.
        const std::optional<FileType> byName = named == "-" ? std::nullopt : FileTypeFromName(named);
        // For example, -o scan.png --format tiff throws here instead of writing TIFF data into a
        // .png name.
        if (byName && *byName != type)
            throw ToolError(named + " names a " + std::string(FormatOf(*byName).label) + " file, but --format " +
                                o.format + " asks for " + std::string(FormatOf(type).label) + ": give a name ending ." +
                                std::string(FormatOf(type).extension) + ", or leave out --format",
                            2);
        return type;
    }
    // This also covers a batch with neither pattern nor -o, which PlanBatch then names out%d.pnm.
    if (named.empty() || named == "-") return FileType::Pnm;  // the usual stream format
    if (const auto type = FileTypeFromName(named)) return *type;
    throw ToolError("cannot tell the format of " + named +
                        ": give --format or a name ending .tiff, .png, .pnm, "
                        ".jpeg or .pdf",
                    2);
}

// The document options that cannot go together, refused before the scanner moves.
void CheckDocumentOptions(const ScanOptions& o, FileType type, ScanSource source, uint8_t depth) {
    const bool lineart = o.mode == "lineart";
    // Only the PDF writer can hold the invisible text layer.
    if (!o.ocr.empty() && type != FileType::Pdf)
        throw ToolError(
            "--ocr writes a searchable PDF: give -o FILE.pdf or --format pdf (not " + FileTypeName(type) + ")", 2);
    // threshold stays at -1 unless --threshold was given.
    if (o.threshold >= 0 && !lineart) throw ToolError("--threshold applies to --mode lineart", 2);
    // depth 8 covers gray8 and lineart, and 24 covers color24; gray16 and color48 fail this test.
    const bool eightBit = depth == 8 || depth == 24;
    if ((!o.ocr.empty() || o.cropAuto) && !eightBit)
        throw ToolError(std::string(o.cropAuto ? "--crop auto" : "--ocr") +
                            " works on 8-bit scans: --mode color24, gray8 or lineart",
                        2);
    // Names the option in the messages below; --crop auto wins when both were given, and the last
    // check then reports that pair.
    const std::string choice = o.cropAuto ? "--crop auto" : "--size";
    if ((o.cropAuto || !o.size.empty()) && source != ScanSource::Flatbed)
        throw ToolError(choice + " applies to the glass", 2);
    if ((o.cropAuto || !o.size.empty()) && (o.area || o.geometry.any()))
        throw ToolError(choice + " chooses the area: leave out --area and -l -t -x -y", 2);
    if (o.cropAuto && !o.size.empty()) throw ToolError("give either --crop auto or --size", 2);
}

// The paper's window from the glass's origin, exactly its pixels at the
// scan's resolution; refused when the paper is larger than the glass.
void ApplyPaperSize(ScanRequest& request, const ScannerAreas& areas, const std::string& name) {
    // The dereference relies on the parser's check that the name appears in PaperSizes.
    const PaperSize paper = *FindPaperSize(name);
    const uint32_t width = PaperUnits(paper.widthMm, request.resolution);
    const uint32_t height = PaperUnits(paper.heightMm, request.resolution);
    // Compared in the same units as the flatbed extent, after PaperUnits has converted the
    // millimetres at the scan's resolution.
    if (width > areas.flatbedWidth || height > areas.flatbedHeight) {
        char text[200];
        std::snprintf(text, sizeof text, "--size %s is %.1f x %.1f mm, larger than the glass (%.1f x %.1f mm)",
                      paper.name, paper.widthMm, paper.heightMm, UnitsToMm(areas.flatbedWidth),
                      UnitsToMm(areas.flatbedHeight));
        throw ToolError(text, 2);
    }
    // Replaces the window BuildRequest set; CheckDocumentOptions has already refused --area and -l
    // -t -x -y together with --size.
    request.x = areas.flatbedX;
    request.y = areas.flatbedY;
    request.width = width;
    request.height = height;
}

// Line art is thresholded from an sRGB-encoded grey scan and carries no
// colour profile: black and white need none.
WriteOptions DocumentWriteOptions(const ScannerSession& session, const ImageFormat& shape, const ScanOptions& o,
                                  bool rawColour) {
    ImageFormat scanned = shape;
    // Line art is scanned as 8-bit grey, so the options are chosen for that shape before the
    // result is written at one bit.
    if (shape.bitsPerSample == 1) scanned.bitsPerSample = 8;
    WriteOptions options = OptionsFor(session, scanned, o.gammaFile, o.compress, o.quality, rawColour);
    if (shape.bitsPerSample == 1) options.icc.clear();
    return options;
}

// Waits for Enter on standard input; false at end of input.
bool PromptForPage(int page) {
    std::fprintf(stderr, "Place page %d and press Enter (end of input finishes the batch)\n", page);
    std::string line;
    // The text typed is ignored; only end of input or a read error returns false.
    return static_cast<bool>(std::getline(std::cin, line));
}

// Each check that needs no scanner runs first: type, option conflicts, format support, outputs and
// profile. Only then does ScannerSession open the device, the request get built, the pages get
// scanned and the summary get printed.
int Scan(GlobalOptions& global, const ScanOptions& options) {
    const FileType type = ResolveType(options);
    const uint8_t depth = DepthOfMode(options.mode);
    // The parser limits --source to three values, so anything other than flatbed or film is
    // film-ir.
    const ScanSource source = options.source == "flatbed" ? ScanSource::Flatbed
                              : options.source == "film"  ? ScanSource::Film
                                                          : ScanSource::FilmInfrared;
    const bool lineart = options.mode == "lineart";
    // Channels: 4 for film-ir (RGBI), 3 for depth 24 or more, else 1. Bits per sample: 1 for line
    // art, 16 when depth is a multiple of 16 (gray16, color48), else 8. For example, color48 gives
    // 3 channels of 16 bits. Width and height stay 0 until the scan.
    ImageFormat shape{0, 0, source == ScanSource::FilmInfrared ? 4u : (depth >= 24 ? 3u : 1u),
                      lineart           ? 1u
                      : depth % 16 == 0 ? 16u
                                        : 8u,
                      options.resolution};
    CheckDocumentOptions(options, type, source, depth);
    // Only the compression is set, so Unsupported judges the pairing of format, shape and
    // compression.
    WriteOptions probe;
    probe.compress = options.compress;
    if (const std::string why = Unsupported(type, shape, probe); !why.empty()) throw ToolError(why, 2);

    // Only single images can go to standard output; a batch always writes files.
    const bool toStdout = !options.batch && (options.output.empty() || options.output == "-");
    if (toStdout && ::isatty(STDOUT_FILENO))
        throw ToolError("will not write an image to a terminal: give -o FILE or redirect standard output", 2);
    if (source == ScanSource::FilmInfrared && (toStdout || options.batch || type != FileType::Tiff))
        throw ToolError("--source film-ir writes one RGBI TIFF file: give -o FILE.tiff", 2);
    // With a batch and -o -, the pages still go to files, yet the summary moves to standard error
    // as well.
    if (toStdout || (options.batch && options.output == "-")) {
        // The image owns standard output; summaries and JSON errors move aside.
        global.summaryToStderr = true;
    }

    // Every output is checked before the scanner moves.
    BatchPlan plan;
    // Opened before scanning so that a bad or existing path fails early; for a numbered batch this
    // is the first page's file.
    std::unique_ptr<OutputFile> out;
    const bool replace = !global.noClobber;
    if (options.batch) {
        plan = PlanBatch(options, type);
        out = std::make_unique<OutputFile>(
            plan.single.empty() ? PageName(plan.pattern, options.batchStart) : plan.single, type, replace);
        // The later pages' names are known too: refuse now, not after some pages.
        if (!replace && !plan.pattern.empty())
            for (int page = options.batchStart + 1; page < options.batchStart + options.batchCount; ++page)
                const OutputFile check(PageName(plan.pattern, page), type, replace);
    } else if (source != ScanSource::FilmInfrared) {
        out = std::make_unique<OutputFile>(toStdout ? "-" : options.output, type, replace);
    } else {
        OutputFile check(options.output, type, replace);  // removed again: the film code writes its own
    }

    // A profile that cannot be used is refused before the scanner moves.
    if (!options.rawColour && options.gammaFile.empty())
        zrt::imageio::InputColour::forScan({false, options.profile}, 3, 16, 16);

    ScannerSession session(global.device);
    const ScannerAreas areas = session.areas();
    std::optional<AreaMm> area = options.area;
    // film is true for film and film-ir, so those sizes come from the film area.
    if (options.geometry.any()) area = AreaFromGeometry(options.geometry, areas, source != ScanSource::Flatbed);
    ScanRequest request = BuildRequest(areas, source, options.resolution, depth, area);
    request.progress = ProgressFor(global);
    request.passes = uint32_t(options.passes);
    // A user's gamma curve leaves the values in no colour a profile knows.
    request.colour = {options.rawColour || !options.gammaFile.empty(), options.profile};
    // Runs after BuildRequest so that the paper's window overrides the default one.
    if (!options.size.empty()) ApplyPaperSize(request, areas, options.size);
    // The OCR languages are checked before the scanner moves.
    std::unique_ptr<TextRecogniser> recogniser;
    if (!options.ocr.empty()) recogniser = std::make_unique<TextRecogniser>(options.ocr);
    DocumentSteps steps;
    steps.cropAuto = options.cropAuto;
    steps.lineart = lineart;
    steps.threshold = options.threshold;
    // A raw pointer; recogniser lives until Scan returns, beyond every page scanned.
    steps.ocr = recogniser.get();
    // Any document step (auto crop, line art, OCR) sends the page through ScanDocumentPage;
    // otherwise ScanPage runs. `first` marks the first page a writer receives.
    const auto scanPage = [&](ImageWriter& writer, std::FILE* stream, const WriteOptions& o, bool first,
                              const std::string& name) {
        return steps.any() ? ScanDocumentPage(session, request, writer, stream, o, first, steps)
                           : ScanPage(session, request, writer, stream, o, first, name);
    };
    // Each file gets its own writer as a one-page image. If finish fails, the throw comes before
    // commit, so the file is never committed. The page summary gains the path and the format.
    const auto scanToFile = [&](OutputFile& file, const WriteOptions& o) {
        auto writer = CreateImageWriter(type);
        nlohmann::json summary = scanPage(*writer, file.stream(), o, true, file.name());
        if (!writer->finish()) throw ToolError(file.name() + ": " + writer->error());
        file.commit();
        summary["file"] = file.path();
        summary["format"] = FileTypeName(type);
        return summary;
    };

    nlohmann::json files = nlohmann::json::array();
    if (source == ScanSource::FilmInfrared) {
        // Film-ir writes its own file by name instead of through out, with JPEG quality fixed at
        // 85.
        files.push_back(ScanFilmWithInfrared(
            session, request, options.output, InfraredOutput::Embedded,
            OptionsFor(session, shape, options.gammaFile, options.compress, 85, request.colour.raw)));
    } else if (!options.batch) {
        files.push_back(scanToFile(*out, DocumentWriteOptions(session, shape, options, request.colour.raw)));
    } else {
        // Built once and reused for every page of the batch.
        const WriteOptions writeOptions = DocumentWriteOptions(session, shape, options, request.colour.raw);
        // With a count, pages run from start to start+count-1 (start 5, count 3 gives 5, 6, 7). A
        // prompt without a count runs until end of input; otherwise there is one page.
        const int last = options.batchCount > 0 ? options.batchStart + options.batchCount - 1
                         : options.batchPrompt  ? INT32_MAX
                                                : options.batchStart;
        std::unique_ptr<ImageWriter> pdf;
        nlohmann::json pages = nlohmann::json::array();
        for (int page = options.batchStart; page <= last; ++page) {
            // The first page is scanned without waiting; each later page waits for Enter.
            if (page > options.batchStart && options.batchPrompt && !PromptForPage(page)) break;
            request.label = "page " + std::to_string(page);
            if (plan.single.empty()) {
                // The first page reuses the file opened before scanning; each later page opens its
                // own name here.
                if (!out) out = std::make_unique<OutputFile>(PageName(plan.pattern, page), type, replace);
                files.push_back(scanToFile(*out, writeOptions));
                // Closes this page's file so the next iteration opens the next name.
                out.reset();
                continue;
            }
            // One writer collects every page of the PDF; pages.empty() tells it which page comes
            // first.
            if (!pdf) pdf = CreateImageWriter(type);
            pages.push_back(scanPage(*pdf, out->stream(), writeOptions, pages.empty(), out->name()));
        }
        // The first page is never prompted, so a single-PDF batch always has a writer here; the
        // file is committed only once finish succeeds.
        if (pdf) {
            if (!pdf->finish()) throw ToolError(out->name() + ": " + pdf->error());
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

}  // namespace

void AddScanCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* scan = app.add_subcommand("scan", "scan to an image file or standard output");
    // Shared with the callback and the deferred run, both of which outlive this function.
    auto options = std::make_shared<ScanOptions>();
    ScanOptions& scanOptions = *options;
    scan->add_option("--resolution", scanOptions.resolution, "dots per inch")
        ->check(CLI::IsMember({75, 150, 300, 600, 1200, 2400, 4800}))
        ->capture_default_str();
    scan->add_option("--mode", options->modeText,
                     "gray8, gray16, color24, color48 (or Color/Gray with --depth), or lineart (1-bit); "
                     "grey is the sensor's green channel, toned by the profile's grey")
        ->check(CLI::IsMember(
            {"gray8", "gray16", "color24", "color48", "grey8", "grey16", "color", "gray", "grey", "lineart"},
            CLI::ignore_case))
        ->capture_default_str();
    scan->add_option("--depth", options->depth, "bits per sample with --mode Color or Gray: 8 or 16")
        ->check(CLI::IsMember({8, 16}));
    // Kept so that -l, -t, -x and -y can exclude it.
    auto* areaOpt =
        scan->add_option("--area", options->areaText, "x,y,w,h in mm (default: the whole glass or film area)");
    scan->add_option("-l", scanOptions.geometry.left, "left edge of the area, mm")->excludes(areaOpt);
    scan->add_option("-t", scanOptions.geometry.top, "top edge of the area, mm")->excludes(areaOpt);
    scan->add_option("-x", scanOptions.geometry.width, "width of the area, mm")->excludes(areaOpt);
    scan->add_option("-y", scanOptions.geometry.height, "height of the area, mm")->excludes(areaOpt);
    scan->add_option("--source", scanOptions.source, "flatbed, film, or film-ir (48-bit RGBI)")
        ->check(CLI::IsMember({"flatbed", "film", "film-ir"}))
        ->capture_default_str();
    auto* rawColour = scan->add_flag("--raw-colour", scanOptions.rawColour,
                                     "keep the scanner's own colour: no input profile, and the file claims no colour");
    scan->add_option("--profile", scanOptions.profile,
                     "the scanner's input ICC profile to use instead of the shipped one")
        ->check(CLI::ExistingFile)
        ->excludes(rawColour);
    scan->add_option("--gamma", scanOptions.gammaFile,
                     "65536 little-endian u16 per channel (1 or 3 tables), instead of the sRGB curve; "
                     "the file then carries no colour profile")
        ->check(CLI::ExistingFile);
    scan->add_option("-o,--output", scanOptions.output,
                     "output file (.tiff .png .pnm .jpeg .pdf); - or none: standard output");
    scan->add_option("--format", scanOptions.format,
                     "tiff, png, pnm, jpeg or pdf (default: from the file name; pnm for standard output)")
        ->check(CLI::IsMember({"tiff", "tif", "png", "pnm", "jpeg", "jpg", "pdf"}, CLI::ignore_case));
    scan->add_option("--compress", scanOptions.compress,
                     "TIFF: none, deflate, lzw, or g4 (fax coding, line art); PDF: deflate for lossless pages "
                     "(8-bit pages are JPEG otherwise)")
        ->check(CLI::IsMember({"none", "deflate", "lzw", "g4"}))
        ->capture_default_str();
    scan->add_option("--quality", scanOptions.quality, "JPEG quality, 1 to 100 (JPEG files and PDF pages)")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    // A value is optional, so a bare --batch leaves the pattern empty while count() still records
    // it.
    auto* batchOpt = scan->add_option("--batch", scanOptions.batchPattern,
                                      "several pages: --batch=PATTERN names each page's file with %d for its "
                                      "number (default out%d.FORMAT); a PATTERN without %d is one PDF of all pages")
                         ->expected(0, 1);
    scan->add_option("--batch-count", scanOptions.batchCount, "number of pages (implies --batch)")
        ->check(WholeNumberFrom(1, "a batch has one page or more"));
    scan->add_option("--batch-start", scanOptions.batchStart, "number of the first page")->capture_default_str();
    scan->add_option("--passes", scanOptions.passes,
                     "scan each page this many times and average the passes: less sensor noise, as the square "
                     "root of their number")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
    scan->add_flag("--batch-prompt", scanOptions.batchPrompt,
                   "wait for Enter before each page after the first; end with end of input");
    scan->add_option("--ocr", scanOptions.ocr,
                     "read the page's text into an invisible, searchable layer of the PDF; LANGS as Tesseract names "
                     "them, joined by + (--ocr alone: eng)")
        ->expected(0, 1)
        ->default_str("eng");
    // The callback only records that --crop was given; "auto", its sole allowed value, is enforced
    // by the check.
    scan->add_option_function<std::string>(
            "--crop", [options](const std::string&) { options->cropAuto = true; },
            "auto: find the document or print on the glass, scan only it and set it upright")
        ->check(CLI::IsMember({"auto"}));
    // The allowed --size names are drawn from the same table FindPaperSize searches.
    std::vector<std::string> sizes;
    for (const PaperSize& s : PaperSizes()) sizes.push_back(s.name);
    scan->add_option("--size", scanOptions.size,
                     "a paper size from the glass's origin corner: " + PaperSizeNames() +
                         " (refused when larger than the glass)")
        ->check(CLI::IsMember(sizes, CLI::ignore_case));
    scan->add_option("--threshold", scanOptions.threshold,
                     "line art: grey levels below it become black, 0-255 (default: chosen from the page)")
        ->check(CLI::Range(0, 255));
    // Runs after parsing, turning the typed fields into the ones Scan reads. Any of --batch,
    // --batch-count or --batch-prompt makes a batch.
    scan->callback([&global, &run, options, batchOpt] {
        ScanOptions& scanOptions = *options;
        if (!options->areaText.empty()) scanOptions.area = ParseArea(options->areaText);
        scanOptions.mode = ModeFor(options->modeText, options->depth);
        scanOptions.batch = batchOpt->count() > 0 || scanOptions.batchCount > 0 || scanOptions.batchPrompt;
        // Scan runs later, when the caller invokes run, not during parsing.
        run = [&global, options] { return Scan(global, *options); };
    });
}

}  // namespace zrtscan
