// `frames` and `film`: the frame finder on a preview, and the whole film workflow.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "develop/develop.h"
#include "develop/film_base.h"
#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/film_frames.h"
#include "tools/zrtscan/film_scan.h"
#include "tools/zrtscan/frame_rotation.h"
#include "tools/zrtscan/frame_search.h"
#include "tools/zrtscan/output_file.h"
#include "tools/zrtscan/positive_writer.h"
#include "tools/zrtscan/preview_image.h"
#include "tools/zrtscan/scan_job.h"
#include "tools/zrtscan/tool_error.h"

namespace zrtscan {

namespace {

constexpr const char* kSettingsFile = "framefinder-sim.txt";

// Only regular files count. A directory of that name, or a failing stat, counts as missing.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    // readlink neither terminates nor signals truncation, so its length n builds the string. On
    // failure the directory is ".", and the first candidate becomes relative to the working
    // directory.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    // Drops the file name and keeps the directory: /opt/z/bin/zrtscan gives /opt/z/bin.
    return path.substr(0, path.find_last_of('/'));
}

// One object per frame, in the given order, with edges in preview pixels and the polarity taken
// from negative.
nlohmann::json FramesJson(const std::vector<FoundFrame>& frames) {
    nlohmann::json list = nlohmann::json::array();
    for (const FoundFrame& f : frames)
        list.push_back({{"number", f.number},
                        {"left", f.left},
                        {"top", f.top},
                        {"right", f.right},
                        {"bottom", f.bottom},
                        {"kind", f.kind},
                        {"polarity", f.negative ? "negative" : "positive"}});
    return list;
}

void PrintFrames(const std::vector<FoundFrame>& frames) {
    std::printf("%-6s %6s %6s %6s %6s  %-4s %s\n", "frame", "left", "top", "right", "bottom", "kind", "film");
    for (const FoundFrame& f : frames)
        std::printf("%-6d %6d %6d %6d %6d  %-4d %s\n", f.number, f.left, f.top, f.right, f.bottom, f.kind,
                    f.negative ? "negative" : "positive");
}

}  // namespace

std::string DefaultFrameSettingsPath() {
    // A non-empty ZRT_FRAME_SETTINGS wins without a check that the file exists; an empty one
    // counts as unset.
    if (const char* env = std::getenv("ZRT_FRAME_SETTINGS"); env && *env) return env;
    const std::string candidates[] = {
        ExecutableDirectory() + "/../share/zrt5617/" + kSettingsFile,
        std::string(ZRT_DATA_INSTALL_DIR) + "/" + kSettingsFile,
        std::string(ZRT_DATA_SOURCE_DIR) + "/" + kSettingsFile,
    };
    // The first existing file wins: beside the executable, then the install directory, then the
    // source tree. The result is "" when none exists.
    for (const std::string& c : candidates)
        if (Exists(c)) return c;
    return "";
}

int RunFrames(const GlobalOptions& global, const FramesOptions& options) {
    const PreviewImage image = ReadPreviewTiff(options.preview);
    const std::vector<FoundFrame> frames = FindFrames(image, options.settings);
    // The overlay is written before the empty check, so a failed search can still be inspected.
    if (!options.overlay.empty()) WriteOverlayPng(image, FrameRects(frames), options.overlay);
    // An empty answer is a failed search, not a film without pictures.
    if (frames.empty())
        throw ToolError("frames: no frames found on " + options.preview + " (" + std::to_string(image.dpi) + " dpi)");
    if (global.json)
        EmitSummary(global, {{"preview", options.preview}, {"dpi", image.dpi}, {"frames", FramesJson(frames)}});
    else
        PrintFrames(frames);
    return 0;
}

namespace {

// The frames the user asked for ("1,3"), every frame when none.
std::vector<FoundFrame> ChosenFrames(const std::vector<FoundFrame>& found, const std::vector<int>& wanted) {
    // Without numbers, every frame found is returned. Otherwise frames come in the user's order,
    // and a number given twice yields its frame twice.
    if (wanted.empty()) return found;
    std::vector<FoundFrame> chosen;
    for (int n : wanted) {
        auto it = std::find_if(found.begin(), found.end(), [n](const FoundFrame& f) { return f.number == n; });
        if (it == found.end())
            throw ToolError("film: there is no frame " + std::to_string(n) + " on the preview (found " +
                                std::to_string(found.size()) + ")",
                            2);
        chosen.push_back(*it);
    }
    return chosen;
}

// A frame the film window cuts: after the last frame found (or before the
// first) the film goes on, exposed, to the preview's end, for less than a
// frame's length. The finder sees no frame there; the user must hear of it.
std::vector<nlohmann::json> CutFrames(const PreviewImage& preview, const std::vector<FoundFrame>& found) {
    std::vector<nlohmann::json> cut;
    // The pitch needs at least two frames; with fewer, no cut frame is reported.
    if (found.size() < 2) return cut;
    // Pitch is the mean distance between tops, length is the first frame's height in rows counting
    // both ends, and gap is the strip between frames. Tops 100, 600 and 1100 with a first frame
    // over rows 100..459 give pitch 500, length 360 and gap 140.
    const int32_t pitch = (found.back().top - found.front().top) / int32_t(found.size() - 1);
    const int32_t length = found.front().bottom - found.front().top + 1;
    const int32_t gap = pitch - length;
    const int32_t height = int32_t(preview.height);
    uint32_t brightest = 0;
    std::vector<uint32_t> rowLight(preview.height, 0);
    for (uint32_t y = 0; y < preview.height; ++y) {
        uint64_t sum = 0;
        // The columns are those of the first frame, clamped to the image.
        const uint32_t x0 = uint32_t(std::max(0, found.front().left)),
                       x1 = uint32_t(std::min<int32_t>(found.front().right, int32_t(preview.width) - 1));
        for (uint32_t x = x0; x <= x1; ++x) {
            // Each pixel is 6 bytes, three 16-bit little-endian samples, with green at offset 2. A
            // row's light is the mean green over those columns.
            const uint8_t* p = &preview.pixels[(size_t(y) * preview.width + x) * 6 + 2];  // green
            sum += uint32_t(p[0] | p[1] << 8);
        }
        rowLight[y] = uint32_t(sum / std::max<uint32_t>(1, x1 - x0 + 1));
        brightest = std::max(brightest, rowLight[y]);
    }
    // Film, not bare backlight, over the rows [from, to).
    const auto film = [&](int32_t from, int32_t to) {
        // A span shorter than one gap counts as not film. Any row brighter than 80% of the
        // brightest row is taken as bare backlight.
        if (to - from < gap) return false;
        for (int32_t y = from; y < to; ++y)
            if (rowLight[size_t(y)] > brightest * 0.8) return false;
        return true;
    };
    // Converts rows to millimetres at the preview's dpi.
    const auto mm = [&](int32_t rows) { return rows * 25.4 / preview.dpi; };
    // The predicted tops of the frame before the first one found and the frame after the last one.
    const int32_t before = found.front().top - pitch, after = found.back().top + pitch;
    // Reported only when the predicted frame starts above row 0 and ends inside the image. With a
    // first top of 300 and the numbers above, before is -200 and the frame ends at row 160; film
    // is checked over rows 0..160, and 160 rows lie inside.
    if (before < 0 && before + length > 0 && film(0, found.front().top - gap))
        cut.push_back({{"where", "before frame 1"}, {"inside_mm", mm(before + length)}, {"length_mm", mm(length)}});
    // The mirror case: the frame starts inside and ends past the last row, so at least a gap of
    // rows must lie inside.
    if (after < height && after + length > height && film(after, height))
        cut.push_back({{"where", "after frame " + std::to_string(found.back().number)},
                       {"inside_mm", mm(height - after)},
                       {"length_mm", mm(length)}});
    return cut;
}

// Directory "out", frame 3, suffix "-raw" and extension "tiff" give "out/frame-03-raw.tiff".
std::string FrameFileName(const std::string& dir, int number, const char* suffix, const char* extension) {
    char name[48];
    std::snprintf(name, sizeof name, "/frame-%02d%s.%s", number, suffix, extension);
    return dir + name;
}

const char* ExtensionOf(FileType type) {
    switch (type) {
    case FileType::Tiff: return "tiff";
    case FileType::Png: return "png";
    case FileType::Pnm: return "ppm";
    case FileType::Jpeg: return "jpeg";
    case FileType::Pdf: return "pdf";
    }
    // Reached only for a value outside the listed cases.
    return "tiff";
}

}  // namespace

// The user's points, checked before the scanner moves.
std::optional<zrt::develop::Levels> UsersLevels(const FilmOptions& options) {
    // Neither option gives no user levels. Only one of the two is refused with exit code 2.
    if (options.black.empty() && options.white.empty()) return std::nullopt;
    if (options.black.empty() || options.white.empty())
        throw ToolError("film: --black and --white go together (densities, as --json reports under levels)", 2);
    // One density is copied to all three channels, three are taken as red, green and blue, and any
    // other count is refused. Each density must be finite and within ±6.
    const auto spread = [](const std::vector<double>& v, const char* name) {
        if (v.size() != 1 && v.size() != 3)
            throw ToolError(std::string("film: ") + name + " expects one density or three (red, green, blue)", 2);
        std::array<double, 3> out{};
        for (size_t c = 0; c < 3; ++c) {
            out[c] = v[v.size() == 1 ? 0 : c];
            if (!std::isfinite(out[c]) || std::fabs(out[c]) > 6)
                throw ToolError(std::string("film: ") + name + " densities lie between -6 and 6", 2);
        }
        return out;
    };
    zrt::develop::Levels levels{spread(options.black, "--black"), spread(options.white, "--white")};
    // Equal black and white densities in any channel are refused; the message counts channels from
    // 1.
    for (size_t c = 0; c < 3; ++c)
        if (levels.black[c] == levels.white[c])
            throw ToolError("film: --black and --white are the same density in channel " + std::to_string(c + 1), 2);
    return levels;
}

int RunFilm(const GlobalOptions& global, const FilmOptions& options) {
    // The user's levels and the rotation, format and --ir values are checked before any preview is
    // read, the folder made or the scanner opened, so these usage errors (code 2) leave the
    // scanner untouched.
    const std::optional<zrt::develop::Levels> usersLevels = UsersLevels(options);
    FrameRotation rotation;
    if (std::string why; !options.rotate.empty() && !ParseFrameRotation(options.rotate, rotation, why))
        throw ToolError("film: --rotate " + why, 2);
    const std::optional<FileType> type = FileTypeFromFormat(options.format);
    if (!type) throw ToolError("film: unknown --format " + options.format, 2);
    if (!options.raw && options.ir != "embed" && options.ir != "off" && options.ir != "separate")
        throw ToolError("film: --ir expects embed, separate or off", 2);
    // A reused preview is read, and the directory made, before the scanner moves.
    std::optional<PreviewImage> reused;
    // With --preview, the preview comes from the file and no preview scan is made.
    if (!options.preview.empty()) reused = ReadPreviewTiff(options.preview);
    MakeWritableDirectory(options.outputDir);
    ScannerSession session(global.device);
    if (!session.filmAdapterPresent()) throw ToolError("film: no film adapter is connected");
    const ScannerAreas areas = session.areas();
    const bool infrared = options.ir != "off";
    // Four 16-bit channels when infrared is kept. The write options built from this shape serve
    // both the raw files and the positives.
    const ImageFormat shape{0, 0, infrared ? 4u : 3u, 16, options.resolution};
    const WriteOptions writeOptions = OptionsFor(session, shape, "", options.compress, options.quality);

    ScanRequest previewRequest =
        BuildRequest(areas, ScanSource::Film, options.previewResolution, 48, std::nullopt, global.quiet);
    // WindowFor uses this request to map preview pixels back to scanner units, even when the
    // preview was reused.
    previewRequest.resolution = options.previewResolution;
    previewRequest.label = "preview";
    previewRequest.forceProgress = global.progress;
    // The preview stays in memory: at preview resolution it is a few MiB.
    const PreviewImage preview = reused ? *reused : ScanPreviewImage(session, previewRequest);
    // Every frame found feeds the cut-frame check, the --rotate check, the film base and the JSON;
    // only the chosen ones are scanned.
    const std::vector<FoundFrame> found = FindFrames(preview, options.settings);
    if (found.empty()) throw ToolError("film: no frames found on the preview");
    const std::vector<FoundFrame> frames = ChosenFrames(found, options.frames);
    // Numbers in --rotate are checked against every frame found, so they may name a frame that was
    // not chosen.
    for (const auto& [number, degrees] : rotation.perFrame)
        if (std::none_of(found.begin(), found.end(), [n = number](const FoundFrame& f) { return f.number == n; }))
            throw ToolError("film: --rotate names frame " + std::to_string(number) + ", but the preview shows " +
                                std::to_string(found.size()) + " frames",
                            2);
    const std::vector<nlohmann::json> cut = CutFrames(preview, found);
    // Cut frames are warned about on standard error even with --json.
    for (const nlohmann::json& c : cut)
        std::fprintf(stderr,
                     "zrtscan: film: a frame %s lies partly outside the film area (%.1f of its %.1f mm inside): "
                     "not scanned; move the strip to scan it\n",
                     c["where"].get<std::string>().c_str(), c["inside_mm"].get<double>(), c["length_mm"].get<double>());
    // The film base is measured between the frames on the preview and may be empty. It is passed
    // on to TypeFor and DefaultDevelopSettings.
    const std::optional<zrt::develop::FilmBase> base = BaseBetweenFrames(preview, found);

    // This choice applies only to raw files.
    const InfraredOutput rawIr = options.ir == "separate" ? InfraredOutput::Separate : InfraredOutput::Embedded;
    nlohmann::json written = nlohmann::json::array();
    nlohmann::json outside = nlohmann::json::array();
    for (const FoundFrame& f : frames) {
        const FrameWindow window = WindowFor(areas, preview, previewRequest, f, options.resolution);
        // A frame outside the film area is recorded and skipped; the remaining frames are still
        // scanned.
        if (window.outside) {
            // Most of the frame lies where the adapter cannot scan: say so.
            std::fprintf(stderr,
                         "zrtscan: film: frame %d lies outside the film area (%.1f mm beyond its end): not scanned\n",
                         f.number, window.beyondMm);
            outside.push_back({{"frame", f.number}, {"scanned", false}});
            continue;
        }
        const bool clipped = window.clipped;
        // A clipped frame is still scanned and is marked "clipped" in its entry.
        if (clipped)
            std::fprintf(stderr,
                         "zrtscan: film: frame %d reaches %.1f mm beyond the film area: scanned up to its edge\n",
                         f.number, window.beyondMm);
        ScanRequest r = window.request;
        r.passes = uint32_t(options.passes);

        const zrt::develop::FilmType film = TypeFor(options.film, f, base);
        nlohmann::json entry = {{"frame", f.number}, {"film", zrt::develop::FilmTypeName(film)}};
        entry["window"] = {r.x, r.y, r.width, r.height};  // 1/4800 inch, as the scan was set up
        if (clipped) entry["clipped"] = true;
        // Colour and infrared together in memory, for the raw file and the positive.
        zrt::develop::Image16 scan = infrared ? ScanRgbiFrame(session, r) : ScanRgbFrame(session, r);
        // The raw file is written from the same scan before development.
        if (options.raw)
            entry["raw"] = WriteRawFrame(scan, FrameFileName(options.outputDir, f.number, "-raw", "tiff"),
                                         options.resolution, rawIr, writeOptions);
        zrt::develop::DevelopSettings settings = DefaultDevelopSettings(film, base, scan, options.resolution);
        settings.inversion.blackClip = options.blackClip / 100;
        settings.inversion.whiteClip = options.whiteClip / 100;
        // The user's levels, or none, replace the levels field after DefaultDevelopSettings has
        // filled the rest.
        settings.levels = usersLevels;
        settings.clean = !options.noClean;
        zrt::develop::DevelopResult developed = zrt::develop::Develop(scan, settings);
        // Rotation is applied after development, so the "crop" reported below is the one Develop
        // returned.
        if (const int degrees = rotation.degreesFor(f.number); degrees != 0) {
            developed.positive = RotateClockwise(developed.positive, degrees);
            entry["rotated"] = degrees;
        }
        const std::string path = FrameFileName(options.outputDir, f.number, "", ExtensionOf(*type));
        entry["positive"] = WritePositive(developed.positive, path, *type, options.resolution, writeOptions);
        entry["base"] = {settings.inversion.base.rgb[0], settings.inversion.base.rgb[1],
                         settings.inversion.base.rgb[2]};
        entry["crop"] = {developed.crop.x, developed.crop.y, developed.crop.width, developed.crop.height};
        entry["levels"] = {{"black", developed.levels.black}, {"white", developed.levels.white}};  // densities
        entry["cleaned"] = developed.cleaned;
        entry["defect_pixels"] = developed.defectPixels;
        written.push_back(entry);
        if (!global.json) std::printf("Wrote %s (%s)\n", path.c_str(), zrt::develop::FilmTypeName(film));
    }
    // Cut frames are listed under "outside" without a "frame" key, so they do not change the exit
    // code.
    for (const nlohmann::json& c : cut) outside.push_back(c);
    // "frames" lists every frame found, not only the ones scanned.
    EmitSummary(global, {{"frames", FramesJson(found)}, {"files", written}, {"outside", outside}});
    // A frame cut by the window's end is reported; one found but not scanned fails.
    return std::any_of(outside.begin(), outside.end(), [](const nlohmann::json& o) { return o.contains("frame"); }) ? 1
                                                                                                                    : 0;
}

}  // namespace zrtscan
