// `frames` and `film`: the frame finder on a preview, and the whole film workflow.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/film_frames.h"
#include "tools/zrtscan/film_scan.h"
#include "tools/zrtscan/output_file.h"
#include "tools/zrtscan/preview_image.h"
#include "tools/zrtscan/scan_job.h"
#include "tools/zrtscan/tool_error.h"

namespace zrtscan {

namespace {

constexpr const char* kSettingsFile = "framefinder-sim.txt";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

void PrintFrames(const std::vector<FoundFrame>& frames) {
    std::printf("%-6s %6s %6s %6s %6s  %-4s %s\n", "frame", "left", "top", "right", "bottom", "kind", "film");
    for (const FoundFrame& f : frames)
        std::printf("%-6d %6d %6d %6d %6d  %-4d %s\n", f.number, f.left, f.top, f.right, f.bottom, f.kind,
                    f.negative ? "negative" : "positive");
}

}  // namespace

std::string DefaultFrameSettingsPath() {
    if (const char* env = std::getenv("ZRT_FRAME_SETTINGS"); env && *env) return env;
    const std::string candidates[] = {
        ExecutableDirectory() + "/../share/zrt5617/" + kSettingsFile,
        std::string(ZRT_DATA_INSTALL_DIR) + "/" + kSettingsFile,
        std::string(ZRT_DATA_SOURCE_DIR) + "/" + kSettingsFile,
    };
    for (const std::string& c : candidates)
        if (Exists(c)) return c;
    return "";
}

int RunFrames(const GlobalOptions& global, const FramesOptions& options) {
    const PreviewImage image = ReadPreviewTiff(options.preview);
    const std::vector<FoundFrame> frames = FindFrames(image, options.settings);
    if (!options.overlay.empty()) {
        WriteOverlayPng(image, FrameRects(frames), options.overlay);
    }
    if (global.json)
        EmitSummary(global, {{"preview", options.preview}, {"frames", FramesJson(frames)}});
    else
        PrintFrames(frames);
    return 0;
}

int RunFilm(const GlobalOptions& global, const FilmOptions& options) {
    // The directory is made and checked before the scanner moves.
    MakeWritableDirectory(options.outputDir);
    ScannerSession session(global.device);
    if (!session.filmAdapterPresent()) throw ToolError("film: no film adapter is connected");
    const ImageFormat shape{0, 0, options.ir == "embed" ? 4u : 3u, 16, options.resolution};
    const WriteOptions writeOptions = OptionsFor(session, shape, "", options.compress, 85);

    const FilmPreview preview = ScanFilmPreview(session, options.previewResolution, global.quiet, global.progress);
    const std::vector<FoundFrame> frames = FindFrames(preview.image, options.settings);
    if (frames.empty()) throw ToolError("film: no frames found on the preview");

    const InfraredOutput ir = options.ir == "embed"      ? InfraredOutput::Embedded
                              : options.ir == "separate" ? InfraredOutput::Separate
                                                         : InfraredOutput::Off;
    nlohmann::json written = nlohmann::json::array();
    for (const FoundFrame& f : frames) {
        const ScanRequest r = FrameRequest(preview, f, options.resolution);
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%02d.tiff", f.number);
        const std::string path = options.outputDir + name;
        nlohmann::json entry = ScanFilmWithInfrared(session, r, path, ir, writeOptions);
        entry["frame"] = f.number;
        entry["window"] = {r.x, r.y, r.width, r.height};  // 1/4800 inch, as the scan was set up
        written.push_back(entry);
        if (!global.json) std::printf("Wrote %s (%s)\n", path.c_str(), f.negative ? "negative" : "positive");
    }
    EmitSummary(global, {{"frames", FramesJson(frames)}, {"files", written}});
    return 0;
}

}  // namespace zrtscan
