// `calibrate`: one resolution, or every standard one.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "scanning/scanner_session.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::scanning;

namespace {

int Calibrate(const GlobalOptions& global, const std::string& source, int resolution, bool all) {
    ScannerSession session(global.device);
    const bool film = source == "film";
    session.setLamp(film ? 12 : 1);
    if (all)
        session.calibrate(film ? 1 : 0, 2, 0);
    else
        session.calibrate(film ? 1 : 0, 0, resolution);
    EmitSummary(global,
                {{"calibrated", source}, {"resolution", all ? nlohmann::json("all") : nlohmann::json(resolution)}});
    if (!global.json)
        std::printf("Calibrated %s at %s\n", source.c_str(),
                    all ? "every resolution" : (std::to_string(resolution) + " dpi").c_str());
    return 0;
}

}  // namespace

struct CalibrateOptions {
    std::string source = "flatbed";
    int resolution = 600;
    bool all = false;
};

void AddCalibrateCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* calibrate = app.add_subcommand("calibrate", "calibrate the scanner");
    auto options = std::make_shared<CalibrateOptions>();
    calibrate->add_option("--source", options->source, "flatbed or film")
        ->check(CLI::IsMember({"flatbed", "film"}))
        ->capture_default_str();
    auto* resolution = calibrate->add_option("--resolution", options->resolution, "the resolution to calibrate, dpi")
                           ->capture_default_str();
    calibrate->add_flag("--all", options->all, "every standard resolution")->excludes(resolution);
    calibrate->callback([&global, &run, options] {
        run = [&global, options] { return Calibrate(global, options->source, options->resolution, options->all); };
    });
}

}  // namespace zrtscan
