// `frames`: the frame finder on a preview file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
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

// Filled by CLI11 while parsing; an empty settings or overlay means the option was not given.
struct FramesOptions {
    std::string preview;
    std::string settings;
    std::string overlay;
};

// A film type that none of the three cases matches gets "?".
const char* FilmLabel(zrt::develop::FilmType film) {
    switch (film) {
    case zrt::develop::FilmType::Negative: return "negative";
    case zrt::develop::FilmType::Positive: return "positive";
    case zrt::develop::FilmType::BlackWhite: return "b&w negative";
    }
    return "?";
}

// The finder's own frame kind says nothing to a reader (it is always 0 on
// 35 mm strips), so the table leaves it to --json.
void PrintFrames(const std::string& preview, uint32_t dpi, const std::vector<FoundFrame>& frames,
                 const std::optional<zrt::develop::FilmBase>& base) {
    std::printf("Frames on %s, in pixels of the %u dpi preview from its top left corner:\n", preview.c_str(), dpi);
    std::printf("%-6s %6s %6s %6s %6s  %s\n", "frame", "left", "top", "right", "bottom", "film");
    // Rows follow FindFrames's order, and the film column uses the same TypeFor call as
    // FramesJson, so the table and the JSON agree.
    for (const FoundFrame& f : frames)
        std::printf("%-6d %6d %6d %6d %6d  %s\n", f.number, f.left, f.top, f.right, f.bottom,
                    FilmLabel(TypeFor("", f, base)));
}

// Any failure leaves by exception, so 0 is returned only once at least one frame was found.
int ShowFrames(const GlobalOptions& global, const FramesOptions& options) {
    const PreviewImage image = ReadPreviewTiff(options.preview);
    const std::vector<FoundFrame> frames = FindFrames(image, options.settings);
    // The overlay is written before the empty check, so it exists even when the search fails;
    // overwriting is allowed unless global.noClobber is set.
    if (!options.overlay.empty()) WriteOverlayPng(image, FrameRects(frames), options.overlay, !global.noClobber);
    // An empty answer is a failed search, not a film without pictures.
    if (frames.empty())
        throw ToolError("frames: no frames found on " + options.preview + " (" + std::to_string(image.dpi) + " dpi)");
    // Computed once and shared by both outputs, so every frame's film type is judged against the
    // same base, which may be empty.
    const std::optional<zrt::develop::FilmBase> base = BaseBetweenFrames(image, frames);
    if (global.json)
        EmitSummary(global, {{"preview", options.preview}, {"dpi", image.dpi}, {"frames", FramesJson(frames, base)}});
    else
        PrintFrames(options.preview, image.dpi, frames, base);
    return 0;
}

}  // namespace

// Outside the anonymous namespace, so other files can call it. Polarity reports the finder's
// negative flag as it stands, while film is what TypeFor settles on given the base.
nlohmann::json FramesJson(const std::vector<FoundFrame>& frames, const std::optional<zrt::develop::FilmBase>& base) {
    // An explicit array, so no frames still gives [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const FoundFrame& f : frames)
        list.push_back({{"number", f.number},
                        {"left", f.left},
                        {"top", f.top},
                        {"right", f.right},
                        {"bottom", f.bottom},
                        {"kind", f.kind},
                        {"polarity", f.negative ? "negative" : "positive"},
                        {"film", zrt::develop::FilmTypeName(TypeFor("", f, base))}});
    return list;
}

void AddFramesCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* frames = app.add_subcommand("frames", "find the film frames on a preview TIFF");
    // Shared, so the values CLI11 writes are still alive when the deferred run reads them after
    // this function has returned.
    auto options = std::make_shared<FramesOptions>();
    frames->add_option("preview", options->preview, "the preview TIFF")->required()->check(CLI::ExistingFile);
    frames->add_option("--settings", options->settings, "frame-finder settings file")->check(CLI::ExistingFile);
    frames->add_option("--overlay", options->overlay, "write the preview with the frames drawn, as PNG");
    // Parsing only stores the work in run; nothing is read until the caller invokes it.
    frames->callback([&global, &run, options] { run = [&global, options] { return ShowFrames(global, *options); }; });
}

}  // namespace zrtscan
