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
#include "scanning/film_scan.h"
#include "scanning/page_scan.h"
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
    bool any() const { return left || top || width || height; }
};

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
    std::string batchPattern;
    int batchCount = 0;  // 0: one page unless --batch-prompt
    int batchStart = 1;
    bool batchPrompt = false;
    int passes = 1;  // scans of each page, averaged
    // As typed, before the callback reads them into the fields above.
    std::string areaText, modeText = "color24";
    int depth = 8;
};

uint8_t DepthOfMode(const std::string& mode) {
    if (mode == "gray8") return 8;
    if (mode == "gray16") return 16;
    if (mode == "color48") return 48;
    return 24;
}

AreaMm ParseArea(const std::string& text) {
    AreaMm area;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &area.x, &area.y, &area.width, &area.height, &rest) != 4 ||
        area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0)
        throw CLI::ValidationError("--area", "expected x,y,w,h in millimetres, e.g. 10,10,50,30");
    return area;
}

// "color", "gray" with --depth, or one of ours.
std::string ModeFor(std::string mode, int depth) {
    for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (mode == "color") return depth == 16 ? "color48" : "color24";
    if (mode == "gray" || mode == "grey") return depth == 16 ? "gray16" : "gray8";
    if (mode == "grey8") return "gray8";
    if (mode == "grey16") return "gray16";
    return mode;
}

// -l -t -x -y: what is not given reaches to the edge of the glass or film
// area. Each value given is checked on its own and told in mm with the
// range it may take, as the engine's area errors are.
AreaMm AreaFromGeometry(const GeometryMm& g, const ScannerAreas& areas, bool film) {
    const double fullW = UnitsToMm(film ? areas.filmWidth : areas.flatbedWidth);
    const double fullH = UnitsToMm(film ? areas.filmHeight : areas.flatbedHeight);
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
    size_t found = std::string::npos;
    for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at)) {
        if (pattern.compare(at, 2, "%%") == 0) {
            at += 2;
            continue;
        }
        size_t end = at + 1;
        while (end < pattern.size() && (pattern[end] == '0' || pattern[end] == '-')) ++end;
        const size_t digits = end;
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
        if (end >= pattern.size() || pattern[end] != 'd' || end - digits > 2 || found != std::string::npos)
            throw ToolError(
                "the batch pattern " + pattern +
                    " may hold one page number (%d, or %03d for 001) and no other % (%% for a percent sign)",
                2);
        found = at;
        at = end + 1;
    }
    return found;
}

bool HasPageNumber(const std::string& pattern) { return PageNumberAt(pattern) != std::string::npos; }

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

BatchPlan PlanBatch(const ScanOptions& o, FileType type) {
    BatchPlan plan;
    const std::string output = o.output == "-" ? "" : o.output;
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
    const std::string& named = o.batch && !o.batchPattern.empty() ? o.batchPattern : o.output;
    if (!o.format.empty()) {
        // A name that says another format would hold data it does not name.
        const FileType type = *FileTypeFromFormat(o.format);
        const std::optional<FileType> byName = named == "-" ? std::nullopt : FileTypeFromName(named);
        if (byName && *byName != type)
            throw ToolError(named + " names a " + std::string(FormatOf(*byName).label) + " file, but --format " +
                                o.format + " asks for " + std::string(FormatOf(type).label) + ": give a name ending ." +
                                std::string(FormatOf(type).extension) + ", or leave out --format",
                            2);
        return type;
    }
    if (named.empty() || named == "-") return FileType::Pnm;  // the usual stream format
    if (const auto type = FileTypeFromName(named)) return *type;
    throw ToolError("cannot tell the format of " + named +
                        ": give --format or a name ending .tiff, .png, .pnm, "
                        ".jpeg or .pdf",
                    2);
}

// Waits for Enter on standard input; false at end of input.
bool PromptForPage(int page) {
    std::fprintf(stderr, "Place page %d and press Enter (end of input finishes the batch)\n", page);
    std::string line;
    return static_cast<bool>(std::getline(std::cin, line));
}

int Scan(GlobalOptions& global, const ScanOptions& options) {
    const FileType type = ResolveType(options);
    const uint8_t depth = DepthOfMode(options.mode);
    const ScanSource source = options.source == "flatbed" ? ScanSource::Flatbed
                              : options.source == "film"  ? ScanSource::Film
                                                          : ScanSource::FilmInfrared;
    ImageFormat shape{0, 0, source == ScanSource::FilmInfrared ? 4u : (depth >= 24 ? 3u : 1u),
                      depth % 16 == 0 ? 16u : 8u, options.resolution};
    WriteOptions probe;
    probe.compress = options.compress;
    if (const std::string why = Unsupported(type, shape, probe); !why.empty()) throw ToolError(why, 2);

    const bool toStdout = !options.batch && (options.output.empty() || options.output == "-");
    if (toStdout && ::isatty(STDOUT_FILENO))
        throw ToolError("will not write an image to a terminal: give -o FILE or redirect standard output", 2);
    if (source == ScanSource::FilmInfrared && (toStdout || options.batch || type != FileType::Tiff))
        throw ToolError("--source film-ir writes one RGBI TIFF file: give -o FILE.tiff", 2);
    if (toStdout || (options.batch && options.output == "-")) {
        // The image owns standard output; summaries and JSON errors move aside.
        global.summaryToStderr = true;
    }

    // Every output is checked before the scanner moves.
    BatchPlan plan;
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
        zrt::imageio::InputColour::ForScan({false, options.profile}, 3, 16, 16);

    ScannerSession session(global.device);
    const ScannerAreas areas = session.areas();
    std::optional<AreaMm> area = options.area;
    if (options.geometry.any()) area = AreaFromGeometry(options.geometry, areas, source != ScanSource::Flatbed);
    ScanRequest request = BuildRequest(areas, source, options.resolution, depth, area);
    request.progress = ProgressFor(global);
    request.passes = uint32_t(options.passes);
    // A user's gamma curve leaves the values in no colour a profile knows.
    request.colour = {options.rawColour || !options.gammaFile.empty(), options.profile};

    nlohmann::json files = nlohmann::json::array();
    if (source == ScanSource::FilmInfrared) {
        files.push_back(ScanFilmWithInfrared(
            session, request, options.output, InfraredOutput::Embedded,
            OptionsFor(session, shape, options.gammaFile, options.compress, 85, request.colour.raw)));
    } else if (!options.batch) {
        const WriteOptions writeOptions =
            OptionsFor(session, shape, options.gammaFile, options.compress, options.quality, request.colour.raw);
        files.push_back(ScanToFile(session, request, *out, type, writeOptions));
    } else {
        const WriteOptions writeOptions =
            OptionsFor(session, shape, options.gammaFile, options.compress, options.quality, request.colour.raw);
        const int last = options.batchCount > 0 ? options.batchStart + options.batchCount - 1
                         : options.batchPrompt  ? INT32_MAX
                                                : options.batchStart;
        std::unique_ptr<ImageWriter> pdf;
        nlohmann::json pages = nlohmann::json::array();
        for (int page = options.batchStart; page <= last; ++page) {
            if (page > options.batchStart && options.batchPrompt && !PromptForPage(page)) break;
            request.label = "page " + std::to_string(page);
            if (plan.single.empty()) {
                if (!out) out = std::make_unique<OutputFile>(PageName(plan.pattern, page), type, replace);
                files.push_back(ScanToFile(session, request, *out, type, writeOptions));
                out.reset();
                continue;
            }
            if (!pdf) pdf = CreateImageWriter(type);
            pages.push_back(ScanPage(session, request, *pdf, out->stream(), writeOptions, pages.empty(), out->name()));
        }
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
    auto options = std::make_shared<ScanOptions>();
    ScanOptions& scanOptions = *options;
    scan->add_option("--resolution", scanOptions.resolution, "dots per inch")
        ->check(CLI::IsMember({75, 150, 300, 600, 1200, 2400, 4800}))
        ->capture_default_str();
    scan->add_option("--mode", options->modeText,
                     "gray8, gray16, color24 or color48 (or Color/Gray with --depth); "
                     "grey is the sensor's green channel")
        ->check(CLI::IsMember({"gray8", "gray16", "color24", "color48", "grey8", "grey16", "color", "gray", "grey"},
                              CLI::ignore_case))
        ->capture_default_str();
    scan->add_option("--depth", options->depth, "bits per sample with --mode Color or Gray: 8 or 16")
        ->check(CLI::IsMember({8, 16}));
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
                     "TIFF: none, deflate or lzw; PDF: deflate for lossless pages (8-bit pages are JPEG otherwise)")
        ->check(CLI::IsMember({"none", "deflate", "lzw"}))
        ->capture_default_str();
    scan->add_option("--quality", scanOptions.quality, "JPEG quality, 1 to 100 (JPEG files and PDF pages)")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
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
    scan->callback([&global, &run, options, batchOpt] {
        ScanOptions& scanOptions = *options;
        if (!options->areaText.empty()) scanOptions.area = ParseArea(options->areaText);
        scanOptions.mode = ModeFor(options->modeText, options->depth);
        scanOptions.batch = batchOpt->count() > 0 || scanOptions.batchCount > 0 || scanOptions.batchPrompt;
        run = [&global, options] { return Scan(global, *options); };
    });
}

}  // namespace zrtscan
