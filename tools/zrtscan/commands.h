// The subcommands of zrtscan. Each file adds one subcommand with its own
// options; when the command line chooses it, it sets `run`, which returns
// the process exit code and throws ToolError for a failure the user should
// read.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "develop/film_base.h"
#include "imageio/tool_error.h"
#include "scanning/frame_search.h"
#include "scanning/scan_job.h"

namespace CLI {
class App;
}

namespace zrtscan {

using zrt::ToolError;

struct GlobalOptions {
    std::string device = "sim";
    bool quiet = false;
    bool progress = false;  // progress on stderr even when it is not a terminal
    bool json = false;
    bool noClobber = false;  // refuse to replace existing files
    // Where summaries go: standard error when the image itself goes to
    // standard output.
    bool summaryToStderr = false;
};

using CommandRun = std::function<int()>;

void AddDevicesCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddInfoCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddCalibrateCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddScanCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddPreviewCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddFramesCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddFilmCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddButtonsCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddSelftestCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddServeCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddProfileCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);
void AddPhotosCommand(CLI::App& app, GlobalOptions& global, CommandRun& run);

// `devices`, also run for -L.
int ListDevices(const GlobalOptions& global);

// Prints a JSON summary (with --json) or nothing.
void EmitSummary(const GlobalOptions& global, const nlohmann::json& summary);

// The progress of scans on standard error, as --quiet and --progress ask.
zrt::scanning::ProgressReport ProgressFor(const GlobalOptions& global);

// The frames found, as `frames` and `film` report them with --json; `base`
// tells black-and-white film from colour negatives.
nlohmann::json FramesJson(const std::vector<zrt::scanning::FoundFrame>& frames,
                          const std::optional<zrt::develop::FilmBase>& base);

}  // namespace zrtscan
