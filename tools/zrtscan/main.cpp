// zrtscan: scans documents and film with the ZRTL5617 engine and finds film
// frames with the ZRTS5617 frame finder. Options follow the conventions of
// the common Linux scanning command where they overlap, and may stand
// before or after the subcommand.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/commands_documents.h"
#include "tools/zrtscan/debug_capture.h"
#include "tools/zrtscan/interrupt.h"
#include "tools/zrtscan/tool_error.h"
#include "tools/zrtscan/version.h"

using namespace zrtscan;

namespace {

AreaMm ParseArea(const std::string& text) {
    AreaMm area;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &area.x, &area.y, &area.width, &area.height, &rest) != 4 ||
        area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0)
        throw CLI::ValidationError("--area", "expected x,y,w,h in millimetres, e.g. 10,10,50,30");
    return area;
}

const std::set<std::string> kSubcommands = {"devices", "info",    "calibrate", "scan",  "preview", "frames",
                                            "film",    "buttons", "selftest",  "serve", "photos"};

// Like the common scanning command, zrtscan scans when no subcommand is
// named: `zrtscan --resolution 150 --format=png > page.png`.
std::vector<std::string> WithDefaultSubcommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return args;
    for (const std::string& a : args) {
        if (kSubcommands.count(a) || a == "-L" || a == "--list-devices" || a == "--version" || a == "-h" ||
            a == "--help")
            return args;
    }
    args.insert(args.begin(), "scan");
    return args;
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

// With --json an error is a JSON object where the summary would have gone
// (standard error when the image goes to standard output); the plain line
// on standard error stays for the person watching.
void PrintError(const GlobalOptions& global, const std::string& message, int code) {
    if (global.json) {
        const nlohmann::json error = {{"error", message}, {"exit_code", code}};
        std::FILE* out = global.summaryToStderr ? stderr : stdout;
        std::fprintf(out, "%s\n", error.dump(2).c_str());
        std::fflush(out);
        if (global.summaryToStderr) return;
    }
    std::fprintf(stderr, "zrtscan: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zrtscan: document and film scanning (the virtual scanner by default).\n"
        "Options may come before or after the subcommand; without a subcommand, zrtscan scans."};
    app.fallthrough();
    app.require_subcommand(0, 1);
    app.set_version_flag("--version",
                         std::string("zrtscan ") + kToolVersion + " (engine ZRTL5617, frame finder ZRTS5617)");
    GlobalOptions global;
    bool listDevices = false;
    app.add_option("-d,--device", global.device,
                   "device: sim, sim:key=value,..., usb, usb:BUS:ADDR or /dev/bus/usb/BBB/DDD")
        ->capture_default_str();
    app.add_flag("-L,--list-devices", listDevices, "list the scanners that can be opened (as `devices`)");
    app.add_flag("-q,--quiet", global.quiet, "no progress line on standard error");
    app.add_flag("-p,--progress", global.progress, "show progress on standard error even when it is not a terminal");
    app.add_flag("--json", global.json, "print a machine-readable summary (and errors) as JSON");

    std::function<int()> run;

    app.add_subcommand("devices", "list the scanners that can be opened")->callback([&] {
        run = [&] { return RunDevices(global); };
    });
    app.add_subcommand("info", "describe the scanner")->callback([&] { run = [&] { return RunInfo(global); }; });

    auto* calibrate = app.add_subcommand("calibrate", "calibrate the scanner");
    std::string calSource = "flatbed";
    int calResolution = 600;
    bool calAll = false;
    calibrate->add_option("--source", calSource, "flatbed or film")
        ->check(CLI::IsMember({"flatbed", "film"}))
        ->capture_default_str();
    auto* calRes =
        calibrate->add_option("--resolution", calResolution, "the resolution to calibrate, dpi")->capture_default_str();
    calibrate->add_flag("--all", calAll, "every standard resolution")->excludes(calRes);
    calibrate->callback([&] { run = [&] { return RunCalibrate(global, calSource, calResolution, calAll); }; });

    auto* scan = app.add_subcommand("scan", "scan to an image file or standard output");
    ScanOptions scanOptions;
    std::string areaText, modeText = "color24";
    int depth = 8;
    scan->add_option("--resolution", scanOptions.resolution, "dots per inch")
        ->check(CLI::IsMember({75, 150, 300, 600, 1200, 2400, 4800}))
        ->capture_default_str();
    scan->add_option("--mode", modeText,
                     "gray8, gray16, color24, color48 (or Color/Gray with --depth), or lineart (1-bit); "
                     "grey is the sensor's green channel")
        ->check(CLI::IsMember(
            {"gray8", "gray16", "color24", "color48", "grey8", "grey16", "color", "gray", "grey", "lineart"},
            CLI::ignore_case))
        ->capture_default_str();
    scan->add_option("--depth", depth, "bits per sample with --mode Color or Gray: 8 or 16")
        ->check(CLI::IsMember({8, 16}));
    auto* areaOpt = scan->add_option("--area", areaText, "x,y,w,h in mm (default: the whole glass or film area)");
    scan->add_option("-l", scanOptions.geometry.left, "left edge of the area, mm")
        ->check(CLI::NonNegativeNumber)
        ->excludes(areaOpt);
    scan->add_option("-t", scanOptions.geometry.top, "top edge of the area, mm")
        ->check(CLI::NonNegativeNumber)
        ->excludes(areaOpt);
    scan->add_option("-x", scanOptions.geometry.width, "width of the area, mm")
        ->check(CLI::PositiveNumber)
        ->excludes(areaOpt);
    scan->add_option("-y", scanOptions.geometry.height, "height of the area, mm")
        ->check(CLI::PositiveNumber)
        ->excludes(areaOpt);
    scan->add_option("--source", scanOptions.source, "flatbed, film, or film-ir (48-bit RGBI)")
        ->check(CLI::IsMember({"flatbed", "film", "film-ir"}))
        ->capture_default_str();
    scan->add_option("--gamma", scanOptions.gammaFile,
                     "65536 little-endian u16 per channel (1 or 3 tables), instead of the sRGB curve; "
                     "the file then carries no colour profile")
        ->check(CLI::ExistingFile);
    scan->add_option("-o,--output", scanOptions.output,
                     "output file (.tiff .png .pnm .jpeg .pdf); - or none: standard output");
    scan->add_option("--format", scanOptions.format,
                     "tiff, png, pnm, jpeg or pdf (default: from the file name; pnm for standard output)")
        ->check(CLI::IsMember({"tiff", "tif", "png", "pnm", "jpeg", "jpg", "pdf"}, CLI::ignore_case));
    scan->add_option(
            "--compress", scanOptions.compress,
            "TIFF: none, deflate, lzw, or g4 (fax coding, line art); PDF: deflate for lossless pages (8-bit pages are "
            "JPEG otherwise)")
        ->check(CLI::IsMember({"none", "deflate", "lzw", "g4"}))
        ->capture_default_str();
    scan->add_option("--quality", scanOptions.quality, "JPEG quality, 1 to 100 (JPEG files and PDF pages)")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    auto* batchOpt = scan->add_option("--batch", scanOptions.batchPattern,
                                      "several pages: --batch=PATTERN names each page's file with %d for its "
                                      "number (default out%d.FORMAT); a PATTERN without %d is one PDF of all pages")
                         ->expected(0, 1);
    scan->add_option("--batch-count", scanOptions.batchCount, "number of pages (implies --batch)")
        ->check(CLI::PositiveNumber);
    scan->add_option("--batch-start", scanOptions.batchStart, "number of the first page")->capture_default_str();
    scan->add_flag("--batch-prompt", scanOptions.batchPrompt,
                   "wait for Enter before each page after the first; end with end of input");
    AddDocumentOptions(*scan, scanOptions);
    scan->callback([&] {
        if (!areaText.empty()) scanOptions.area = ParseArea(areaText);
        scanOptions.mode = ModeFor(modeText, depth);
        scanOptions.batch = batchOpt->count() > 0 || scanOptions.batchCount > 0 || scanOptions.batchPrompt;
        run = [&] { return RunScan(global, scanOptions); };
    });

    auto* preview = app.add_subcommand("preview", "a 48-bit preview of the film area, as TIFF");
    std::string previewOut = "preview.tiff";
    uint16_t previewRes = 300;
    preview->add_option("-o,--output", previewOut, "output file")->capture_default_str();
    preview
        ->add_option(
            "--resolution", previewRes,
            "150 (scanned at 300, the least film scans take, and averaged down), 300 or 600 dpi; frames are found at "
            "the frame finder's own resolution (300 dpi), "
            "to which a preview is averaged down or repeated up")
        ->check(CLI::IsMember({150, 300, 600}))
        ->capture_default_str();
    preview->callback([&] { run = [&] { return RunPreview(global, previewOut, previewRes); }; });

    AddPhotosCommand(app, global, run);

    auto* frames = app.add_subcommand("frames", "find the film frames on a preview TIFF");
    FramesOptions framesOptions;
    frames->add_option("preview", framesOptions.preview, "the preview TIFF")->required()->check(CLI::ExistingFile);
    frames->add_option("--settings", framesOptions.settings, "frame-finder settings file")->check(CLI::ExistingFile);
    frames->add_option("--overlay", framesOptions.overlay, "write the preview with the frames drawn, as PNG");
    frames->callback([&] { run = [&] { return RunFrames(global, framesOptions); }; });

    auto* film = app.add_subcommand("film", "preview, find the frames, scan each one and develop it into a positive");
    FilmOptions filmOptions;
    film->add_option("--resolution", filmOptions.resolution, "dots per inch of the frame scans")
        ->check(CLI::IsMember({300, 600, 1200, 2400, 4800}))
        ->capture_default_str();
    film->add_option("--ir", filmOptions.ir, "infrared: embed (RGBI TIFF), separate (FILE-ir.tiff beside) or off")
        ->check(CLI::IsMember({"embed", "separate", "off"}))
        ->capture_default_str();
    film->add_option("-o,--output-dir", filmOptions.outputDir, "directory for frame-NN.tiff, made if missing")
        ->capture_default_str();
    film->add_option("--settings", filmOptions.settings, "frame-finder settings file")->check(CLI::ExistingFile);
    film->add_option("--compress", filmOptions.compress, "TIFF compression: none, deflate or lzw")
        ->check(CLI::IsMember({"none", "deflate", "lzw", "g4"}))
        ->capture_default_str();
    film->add_option("--format", filmOptions.format,
                     "format of the positives: tiff (16-bit), png (16-bit), pnm (16-bit), jpeg or pdf (8-bit sRGB)")
        ->check(CLI::IsMember({"tiff", "png", "pnm", "jpeg", "pdf"}))
        ->capture_default_str();
    film->add_option("--quality", filmOptions.quality, "JPEG quality")->check(CLI::Range(1, 100));
    film->add_flag("--raw", filmOptions.raw, "also keep each scan as it came, RGBI, as frame-NN-raw.tiff");
    film->add_option("--film", filmOptions.film, "film type: neg, pos or bw (default: as detected)")
        ->check(CLI::IsMember({"neg", "pos", "bw"}));
    film->add_option("--frames", filmOptions.frames, "scan only these frames, e.g. 1,3")
        ->delimiter(',')
        ->check(CLI::PositiveNumber);
    film->add_option("--preview", filmOptions.preview, "reuse this preview TIFF instead of taking one")
        ->check(CLI::ExistingFile);
    film->add_option("--preview-resolution", filmOptions.previewResolution, "resolution of the preview taken, dpi")
        ->check(CLI::IsMember({150, 300, 600}))
        ->capture_default_str();
    film->add_flag("--no-clean", filmOptions.noClean, "keep dust and scratches (no infrared cleaning)");
    film->add_option("--black-clip", filmOptions.blackClip, "percent of pixels that may clip to black")
        ->check(CLI::Range(0.0, 50.0))
        ->capture_default_str();
    film->add_option("--white-clip", filmOptions.whiteClip, "percent of pixels that may clip to white")
        ->check(CLI::Range(0.0, 50.0))
        ->capture_default_str();
    film->add_option("--black", filmOptions.black,
                     "black point instead of the automatic one: density D or R,G,B, as --json reports under levels")
        ->delimiter(',')
        ->expected(1, 3);
    film->add_option("--white", filmOptions.white, "white point instead of the automatic one, like --black")
        ->delimiter(',')
        ->expected(1, 3);
    film->callback([&] { run = [&] { return RunFilm(global, filmOptions); }; });

    app.add_subcommand("buttons", "read the push buttons")->callback([&] { run = [&] { return RunButtons(global); }; });
    app.add_subcommand("selftest", "run the carriage and sensor self tests")->callback([&] {
        run = [&] { return RunSelftest(global); };
    });

    auto* serve = app.add_subcommand("serve", "serve the scanner on the network (eSCL, announced over mDNS)");
    ServeOptions serveOptions;
    serve
        ->add_option("--listen", serveOptions.listen,
                     "HOST:PORT for the glass (the film adapter answers on PORT+1); 127.0.0.1:PORT for this "
                     "machine only, port 0 for any free port")
        ->capture_default_str();
    serve->add_option("--frame-settings", serveOptions.frameSettings, "frame-finder settings file for film")
        ->check(CLI::ExistingFile);
    serve->add_flag("--no-film", serveOptions.noFilm, "serve the glass only");
    serve->callback([&] { run = [&] { return RunServe(global, serveOptions); }; });

    std::vector<std::string> args = WithDefaultSubcommand(argc, argv);
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        // Help and version are answers, not errors.
        if (e.get_exit_code() == 0) return app.exit(e);
        if (global.json) PrintError(global, e.what(), 2);
        app.exit(e);
        return 2;
    }
    if (!run) {
        if (listDevices) {
            run = [&] { return RunDevices(global); };
        } else {
            std::fprintf(stderr, "%s", app.help().c_str());
            return 2;
        }
    }
    InstallInterruptHandlers();
    ArmDebugLogCapture();
    try {
        return run();
    } catch (const Interruption&) {
        const char* name = InterruptSignal() == SIGTERM ? "terminated" : "interrupted";
        PrintError(global, std::string(name) + ": the scan was stopped and no partial file was kept", 130);
        return 130;
    } catch (const ToolError& e) {
        PrintError(global, e.what(), e.exitCode());
        return e.exitCode();
    } catch (const std::exception& e) {
        PrintError(global, e.what(), 1);
        return 1;
    }
}
