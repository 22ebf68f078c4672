// `calibrate`: one resolution, or every standard one.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "scanning/calibration_setup.h"
#include "scanning/scanner_session.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::scanning;

namespace {

// With all, sets the source's lamp and calibrates in mode 2; otherwise refuses a resolution that
// is not offered or that scan set-up rejects, then calibrates in mode 3. The first calibrate
// argument is 1 for film, 0 for flatbed.
int Calibrate(const GlobalOptions& global, const std::string& source, int resolution, bool all) {
    ScannerSession session(global.device);
    const bool film = source == "film";
    if (all) {
        // Film calibration uses the lamp with infrared, flatbed calibration the document lamp.
        session.setLamp(film ? ZRTL5617_LAMP_FILM_INFRARED : ZRTL5617_LAMP_DOCUMENT);
        session.calibrate(film ? 1 : 0, 2, 0);
    } else {
        // Refused before anything moves: a resolution the scanner does not
        // offer, or one the source cannot scan at.
        const std::vector<uint16_t> offered = OfferedResolutions(session.areas());
        // The offered list, for example "300, 600, 1200", is built first so the refusal can name
        // it.
        std::string list;
        for (uint16_t r : offered) list += (list.empty() ? "" : ", ") + std::to_string(r);
        if (std::find(offered.begin(), offered.end(), resolution) == offered.end())
            throw ToolError("calibrate: the scanner does not offer " + std::to_string(resolution) + " dpi; it offers " +
                            list + " dpi");
        // A false set-up leaves the reason in the scanner status, which is read straight away for
        // the message.
        if (!SetUpScanAt(session, film, static_cast<uint16_t>(resolution))) {
            uint16_t status = 0;
            GetScannerStatus(0, &status);
            throw ToolError("calibrate: " + source + " scans cannot use " + std::to_string(resolution) +
                            " dpi: SetScanParameter failed: " + DescribeStatus(status));
        }
        // A scan at this resolution loads the calibration of its rounded
        // resolution; mode 3 calibrates exactly what the scan just set up
        // will load.
        session.calibrate(film ? 1 : 0, 3, 0);
    }
    // The summary gives "all" or the number, so a JSON reader tells the two modes apart.
    EmitSummary(global,
                {{"calibrated", source}, {"resolution", all ? nlohmann::json("all") : nlohmann::json(resolution)}});
    if (!global.json)
        std::printf("Calibrated %s %s\n", source.c_str(),
                    all ? "at every resolution" : ("for scans at " + std::to_string(resolution) + " dpi").c_str());
    return 0;
}

}  // namespace

// Held through a shared_ptr so the values CLI11 fills during parsing outlive AddCalibrateCommand
// and reach the stored run.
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
    auto* resolution = calibrate
                           ->add_option("--resolution", options->resolution,
                                        "calibrate for scans at this resolution, dpi (one the scanner offers)")
                           ->capture_default_str();
    // --all and --resolution cannot both be given; with neither, a single calibration at the
    // default 600 dpi runs.
    calibrate->add_flag("--all", options->all, "every standard resolution")->excludes(resolution);
    calibrate->callback([&global, &run, options] {
        // The run copies the shared_ptr and takes global by reference, reading the option values
        // only when it executes.
        run = [&global, options] { return Calibrate(global, options->source, options->resolution, options->all); };
    });
}

}  // namespace zrtscan
