// `film`: preview the strip, find its frames, scan each one and develop it
// into a positive.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "develop/develop.h"
#include "imageio/file_format.h"
#include "imageio/output_file.h"
#include "imageio/positive_writer.h"
#include "imageio/preview_image.h"
#include "scanning/film_scan.h"
#include "scanning/film_workflow.h"
#include "scanning/frame_rotation.h"
#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/option_checks.h"

namespace zrtscan {

using namespace zrt::imageio;
using namespace zrt::scanning;

namespace {

// Filled by CLI11 in AddFilmCommand and read once by DevelopFilm; the checks there limit most
// fields to listed values or ranges.
struct FilmOptions {
    uint16_t resolution = 2400;
    std::string ir = "embed";  // embed, separate, off
    std::string outputDir = "film";
    std::string settings;
    std::string compress = "none";
    // Taken only when preview is empty; a reused preview keeps whatever resolution it has.
    uint16_t previewResolution = 300;
    std::string format = "tiff";  // of the positives
    int quality = 90;
    bool raw = false;         // also keep the scans as frame-NN-raw.tiff
    std::string film;         // neg, pos, bw; "" as detected
    std::vector<int> frames;  // numbers to scan; empty for all
    std::string preview;      // a preview to reuse instead of taking one
    bool noClean = false;
    int passes = 1;          // scans of each frame, averaged
    std::string rotate;      // "90", or per frame "1:90,4:270"; clockwise
    // A percentage: DevelopFilm divides by 100, so 0.1 becomes 0.001.
    double blackClip = 0.1;  // percent of pixels allowed to clip to black
    double whiteClip = 0.1;  // and to white
    // The user's black and white points, densities as `--json` reports them
    // under "levels" (one for all channels, or red, green, blue); both or none.
    std::vector<double> black, white;
};

// The frames the user asked for ("1,3"), each once and in the order asked;
// every frame when none.
std::vector<FoundFrame> ChosenFrames(const std::vector<FoundFrame>& found, const std::vector<int>& wanted) {
    // Skips repeats and keeps the asked order, so "3,1,3" gives frames 3 then 1; an unknown number
    // throws with the value 2 that the option errors here also carry.
    if (wanted.empty()) return found;
    std::vector<FoundFrame> chosen;
    for (int n : wanted) {
        if (std::any_of(chosen.begin(), chosen.end(), [n](const FoundFrame& f) { return f.number == n; })) continue;
        auto it = std::find_if(found.begin(), found.end(), [n](const FoundFrame& f) { return f.number == n; });
        if (it == found.end())
            throw ToolError("film: there is no frame " + std::to_string(n) + " on the preview (found " +
                                std::to_string(found.size()) + ")",
                            2);
        chosen.push_back(*it);
    }
    return chosen;
}

// With --no-clobber: the frame files already in `dir` that this run could
// write (of the frames in `wanted`, or of any frame), checked before the
// scanner moves; the frames found are known only after the preview.
void RefuseExistingFrameFiles(const std::string& dir, const std::vector<int>& wanted) {
    // A missing or unreadable directory only ends the loop, so nothing is refused in that case.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        int number = 0;
        // Every name starting with "frame-" and a number counts, raw and infrared files too:
        // "frame-03-raw.tiff" reads as 3.
        if (std::sscanf(name.c_str(), "frame-%d", &number) != 1) continue;
        // With --frames, only files of the asked numbers block the run; without it, any frame file
        // does.
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), number) == wanted.end()) continue;
        throw ToolError("film: " + dir + " already holds " + name +
                        ", and --no-clobber keeps it: give another -o directory");
    }
}

std::string FrameFileName(const std::string& dir, int number, const char* suffix, const std::string& extension) {
    char name[48];
    // %02d pads the number: frame 3 with "-raw" and "tiff" gives dir + "/frame-03-raw.tiff"; a
    // longer name is cut to fit the 48 bytes.
    std::snprintf(name, sizeof name, "/frame-%02d%s.%s", number, suffix, extension.c_str());
    return dir + name;
}

// The user's points, checked before the scanner moves.
std::optional<zrt::develop::Levels> UsersLevels(const FilmOptions& options) {
    // Neither given selects the automatic levels; giving only one is refused.
    if (options.black.empty() && options.white.empty()) return std::nullopt;
    if (options.black.empty() || options.white.empty())
        throw ToolError("film: --black and --white go together (densities, as --json reports under levels)", 2);
    // One density repeats to all three channels and three map to red, green and blue: --black 0.2
    // gives {0.2, 0.2, 0.2}.
    const auto spread = [](const std::vector<double>& v, const char* name) {
        if (v.size() != 1 && v.size() != 3)
            throw ToolError(std::string("film: ") + name + " expects one density or three (red, green, blue)", 2);
        std::array<double, 3> out{};
        for (size_t c = 0; c < 3; ++c) {
            out[c] = v[v.size() == 1 ? 0 : c];
            // isfinite also rejects NaN and infinity, which the range test alone lets through for
            // NaN.
            if (!std::isfinite(out[c]) || std::fabs(out[c]) > 6)
                throw ToolError(std::string("film: ") + name + " densities lie between -6 and 6", 2);
        }
        return out;
    };
    zrt::develop::Levels levels{spread(options.black, "--black"), spread(options.white, "--white")};
    // Equal black and white points in any channel are refused.
    for (size_t c = 0; c < 3; ++c)
        if (levels.black[c] == levels.white[c])
            throw ToolError("film: --black and --white are the same density in channel " + std::to_string(c + 1), 2);
    return levels;
}

// All option checks run first; then the reused preview is read, the directory made, the scanner
// opened, the strip surveyed and frames chosen; each frame is then scanned, optionally kept raw,
// developed and logged; the summary and exit code come last.
int DevelopFilm(const GlobalOptions& global, const FilmOptions& options) {
    const std::optional<zrt::develop::Levels> usersLevels = UsersLevels(options);
    FrameRotation rotation;
    // The if-initialiser keeps why local to the check; an empty --rotate leaves every frame
    // unrotated.
    if (std::string why; !options.rotate.empty() && !ParseFrameRotation(options.rotate, rotation, why))
        throw ToolError("film: --rotate " + why, 2);
    const std::optional<FileType> type = FileTypeFromFormat(options.format);
    if (!type) throw ToolError("film: unknown --format " + options.format, 2);
    // The positives are cleaned with the infrared and carry none; only the
    // raw scans keep it.
    if (options.ir == "separate" && !options.raw)
        throw ToolError(
            "film: --ir separate keeps the infrared beside each raw scan (frame-NN-raw-ir.tiff): add "
            "--raw; the positives are cleaned with it and carry none",
            2);
    // A reused preview is read, and the directory made, before the scanner moves.
    std::optional<PreviewImage> reused;
    // Reading the reused preview here makes a bad file fail before the session opens.
    if (!options.preview.empty()) reused = ReadPreviewTiff(options.preview);
    const OutputDirectory directory(options.outputDir);
    // Uses only the asked numbers, because the frames found are not yet known.
    if (global.noClobber) RefuseExistingFrameFiles(options.outputDir, options.frames);
    ScannerSession session(global.device);
    if (!session.filmAdapterPresent()) throw ToolError("film: no film adapter is connected");
    const ScannerAreas areas = session.areas();
    // Both embed and separate scan infrared; only off skips it.
    const bool infrared = options.ir != "off";
    // The returned write options serve both the raw files and the positives.
    const WriteOptions writeOptions = SetUpFilmScan(session, infrared, options.compress, options.quality);

    // Surveys the reused preview when given, otherwise takes one at the preview resolution.
    const FilmStrip strip =
        SurveyStrip(session, areas, options.previewResolution, options.settings, ProgressFor(global), reused);
    if (strip.found.empty()) throw ToolError("film: no frames found on the preview");
    const std::vector<FoundFrame> frames = ChosenFrames(strip.found, options.frames);
    // A --rotate frame number is checked against every frame found, not only the chosen ones.
    for (const auto& [number, degrees] : rotation.perFrame)
        if (std::none_of(strip.found.begin(), strip.found.end(),
                         [n = number](const FoundFrame& f) { return f.number == n; }))
            throw ToolError("film: --rotate names frame " + std::to_string(number) + ", but the preview shows " +
                                std::to_string(strip.found.size()) + " frames",
                            2);
    // A frame the window cuts off is news only to a user who asked for every frame.
    const std::vector<CutFrame> cut = options.frames.empty() ? CutFrames(strip) : std::vector<CutFrame>{};
    // Cut frames are warned about but still counted in the summary's "outside" with a "where" key.
    for (const CutFrame& c : cut)
        std::fprintf(stderr,
                     "zrtscan: film: a frame %s lies partly outside the film area (%.1f of its %.1f mm inside): "
                     "not scanned; move the strip to scan it\n",
                     c.where.c_str(), c.insideMm, c.lengthMm);

    DevelopChoices choices;
    choices.film = options.film;
    // Percent to fraction: 0.1 becomes 0.001.
    choices.blackClip = options.blackClip / 100;
    choices.whiteClip = options.whiteClip / 100;
    choices.levels = usersLevels;
    choices.clean = !options.noClean;
    // Anything but separate, off included, selects Embedded for the raw file.
    const InfraredOutput rawIr = options.ir == "separate" ? InfraredOutput::Separate : InfraredOutput::Embedded;
    nlohmann::json written = nlohmann::json::array();
    nlohmann::json outside = nlohmann::json::array();
    for (const FoundFrame& f : frames) {
        // WindowFor maps the found frame from preview rows to a scan request, marking it outside
        // or clipped against the film area.
        const FrameWindow window = WindowFor(areas, strip.preview, strip.previewRequest, f, options.resolution);
        if (window.outside) {
            // Most of the frame lies where the adapter cannot scan: say so.
            std::fprintf(stderr,
                         "zrtscan: film: frame %d lies outside the film area (%.1f mm beyond its end): not scanned\n",
                         f.number, window.beyondMm);
            // An entry with a "frame" key makes the run exit with 1.
            outside.push_back({{"frame", f.number}, {"scanned", false}});
            continue;
        }
        const bool clipped = window.clipped;
        if (clipped)
            std::fprintf(stderr,
                         "zrtscan: film: frame %d reaches %.1f mm beyond the film area: scanned up to its edge\n",
                         f.number, window.beyondMm);
        // A copy of the window's request, so passes can be set without changing window.
        ScanRequest r = window.request;
        r.passes = uint32_t(options.passes);

        // Colour and infrared together in a spool, for the raw file and the
        // positive: the development reads it back a band at a time.
        const std::unique_ptr<SpooledFrame> scan = ScanFrame(session, r, infrared);
        nlohmann::json entry;
        // The raw file is written from the same spooled scan before development reads it.
        if (options.raw)
            entry["raw"] = WriteRawFrame(*scan, FrameFileName(options.outputDir, f.number, "-raw", "tiff"),
                                         options.resolution, rawIr, writeOptions);
        // 0 when --rotate names neither this frame nor all frames.
        choices.rotate = rotation.degreesFor(f.number);
        // The extension comes from the chosen format, so PNG output gives frame-01.png.
        const std::string path = FrameFileName(options.outputDir, f.number, "", std::string(FormatOf(*type).extension));
        const uint32_t bits = zrt::imageio::PositiveBits(*type);
        zrt::imageio::OutputFile out(path, *type);
        // Black-and-white film develops to grey: one channel, not three equal ones.
        const bool grey = TypeFor(options.film, f, strip.base) == zrt::develop::FilmType::BlackWhite;
        // A grey writer writes one channel, and the JSON below reports 1 for it instead of 3.
        zrt::imageio::PositiveWriter writer(out.stream(), *type, options.resolution, bits, writeOptions, grey);
        const DevelopedFrame developed =
            DevelopFrame(*scan, strip.base, f, options.resolution, choices, writer, path + ": ");
        // commit follows a completed DevelopFrame, which throws on failure before reaching it.
        out.commit();
        entry["frame"] = f.number;
        entry["film"] = zrt::develop::FilmTypeName(developed.film);
        // The same request the scan used, so the window in the JSON locates each pixel on the
        // glass.
        entry["window"] = {r.x, r.y, r.width, r.height};  // 1/4800 inch, as the scan was set up
        if (clipped) entry["clipped"] = true;
        if (choices.rotate != 0) entry["rotated"] = choices.rotate;
        if (options.passes > 1) entry["passes"] = options.passes;
        entry["positive"] = zrt::imageio::PositiveJson(path, developed.result.width, developed.result.height,
                                                       options.resolution, bits, grey ? 1 : 3);
        const zrt::develop::DevelopSettings& settings = developed.settings;
        entry["base"] = {settings.inversion.base.rgb[0], settings.inversion.base.rgb[1],
                         settings.inversion.base.rgb[2]};
        const zrt::develop::DevelopResult& result = developed.result;
        entry["crop"] = {result.crop.x, result.crop.y, result.crop.width, result.crop.height};
        // Densities, in the form --black and --white accept back.
        entry["levels"] = {{"black", result.levels.black}, {"white", result.levels.white}};  // densities
        entry["cleaned"] = result.cleaned;
        entry["defect_pixels"] = result.defectPixels;
        written.push_back(entry);
        if (!global.json) std::printf("Wrote %s (%s)\n", path.c_str(), zrt::develop::FilmTypeName(developed.film));
    }
    // Cut frames are added after the scanned ones, keyed by "where", so they never set the exit
    // code.
    for (const CutFrame& c : cut)
        outside.push_back({{"where", c.where}, {"inside_mm", c.insideMm}, {"length_mm", c.lengthMm}});
    EmitSummary(global, {{"frames", FramesJson(strip.found, strip.base)}, {"files", written}, {"outside", outside}});
    // A frame cut by the window's end is reported; one found but not scanned fails.
    return std::any_of(outside.begin(), outside.end(), [](const nlohmann::json& o) { return o.contains("frame"); }) ? 1
                                                                                                                    : 0;
}

}  // namespace

void AddFilmCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    // Options check their values during parsing; the cross-option checks run later in DevelopFilm.
    auto* film = app.add_subcommand("film", "preview, find the frames, scan each one and develop it into a positive");
    auto options = std::make_shared<FilmOptions>();
    film->add_option("--resolution", options->resolution, "dots per inch of the frame scans")
        ->check(CLI::IsMember({300, 600, 1200, 2400, 4800}))
        ->capture_default_str();
    film->add_option("--ir", options->ir,
                     "infrared, which cleans the positives: with --raw, embed (RGBI raw TIFF) or separate "
                     "(frame-NN-raw-ir.tiff beside it); off: no infrared, no cleaning")
        ->check(CLI::IsMember({"embed", "separate", "off"}))
        ->capture_default_str();
    film->add_option("-o,--output-dir", options->outputDir,
                     "directory for frame-NN.tiff, made if missing (and removed if nothing was written into it); "
                     "frame files already there are replaced, unless --no-clobber")
        ->capture_default_str();
    film->add_option("--settings", options->settings, "frame-finder settings file")->check(CLI::ExistingFile);
    film->add_option("--compress", options->compress, "TIFF compression: none, deflate or lzw")
        ->check(CLI::IsMember({"none", "deflate", "lzw"}))
        ->capture_default_str();
    film->add_option("--format", options->format,
                     "format of the positives: tiff (16-bit), png (16-bit), pnm (16-bit), jpeg or pdf (8-bit sRGB)")
        ->check(CLI::IsMember({"tiff", "png", "pnm", "jpeg", "pdf"}))
        ->capture_default_str();
    film->add_option("--quality", options->quality, "JPEG quality")->check(CLI::Range(1, 100));
    film->add_flag("--raw", options->raw, "also keep each scan as it came, RGBI, as frame-NN-raw.tiff");
    film->add_option("--film", options->film, "film type: neg, pos or bw (default: as detected)")
        ->check(CLI::IsMember({"neg", "pos", "bw"}));
    // Each comma-separated number must be a whole number of at least 1.
    film->add_option("--frames", options->frames, "scan only these frames, e.g. 1,3")
        ->delimiter(',')
        ->check(WholeNumberFrom(1, "frames are numbered from 1"));
    film->add_option("--preview", options->preview, "reuse this preview TIFF instead of taking one")
        ->check(CLI::ExistingFile);
    film->add_option("--preview-resolution", options->previewResolution, "resolution of the preview taken, dpi")
        ->check(CLI::IsMember({150, 300, 600}))
        ->capture_default_str();
    film->add_option("--passes", options->passes,
                     "scan each frame this many times and average the passes: less sensor noise in dense film, as "
                     "the square root of their number")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
    film->add_option("--rotate", options->rotate,
                     "turn the positives clockwise: 90, 180 or 270 for every frame, or per frame as 1:90,4:270");
    film->add_flag("--no-clean", options->noClean, "keep dust and scratches (no infrared cleaning)");
    film->add_option("--black-clip", options->blackClip, "percent of pixels that may clip to black")
        ->check(CLI::Range(0.0, 50.0))
        ->capture_default_str();
    film->add_option("--white-clip", options->whiteClip, "percent of pixels that may clip to white")
        ->check(CLI::Range(0.0, 50.0))
        ->capture_default_str();
    film->add_option("--black", options->black,
                     "black point instead of the automatic one: density D or R,G,B, as --json reports under levels")
        ->delimiter(',')
        ->expected(1, 3);
    film->add_option("--white", options->white, "white point instead of the automatic one, like --black")
        ->delimiter(',')
        ->expected(1, 3);
    // The run copies the shared_ptr, so options outlive this function until DevelopFilm reads
    // them.
    film->callback([&global, &run, options] { run = [&global, options] { return DevelopFilm(global, *options); }; });
}

}  // namespace zrtscan
