// `frames`: the frame finder on a preview file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imageio/preview_image.h"
#include "scanning/film_frames.h"
#include "scanning/frame_search.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::imageio;
using namespace zrt::scanning;

namespace {

struct FramesOptions {
    std::string preview;
    std::string settings;
    std::string overlay;
};

void PrintFrames(const std::vector<FoundFrame>& frames) {
    std::printf("%-6s %6s %6s %6s %6s  %-4s %s\n", "frame", "left", "top", "right", "bottom", "kind", "film");
    for (const FoundFrame& f : frames)
        std::printf("%-6d %6d %6d %6d %6d  %-4d %s\n", f.number, f.left, f.top, f.right, f.bottom, f.kind,
                    f.negative ? "negative" : "positive");
}

int ShowFrames(const GlobalOptions& global, const FramesOptions& options) {
    const PreviewImage image = ReadPreviewTiff(options.preview);
    const std::vector<FoundFrame> frames = FindFrames(image, options.settings);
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

}  // namespace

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

void AddFramesCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* frames = app.add_subcommand("frames", "find the film frames on a preview TIFF");
    auto options = std::make_shared<FramesOptions>();
    frames->add_option("preview", options->preview, "the preview TIFF")->required()->check(CLI::ExistingFile);
    frames->add_option("--settings", options->settings, "frame-finder settings file")->check(CLI::ExistingFile);
    frames->add_option("--overlay", options->overlay, "write the preview with the frames drawn, as PNG");
    frames->callback([&global, &run, options] { run = [&global, options] { return ShowFrames(global, *options); }; });
}

}  // namespace zrtscan
