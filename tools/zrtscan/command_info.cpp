// `info`: what the scanner is and how it stands.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "scanning/calibration_setup.h"
#include "scanning/scanner_session.h"
#include "scanning/units.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::scanning;

namespace {

// Status 0 and 1 have their own words; any other value, including the 2 used below for a failed
// setup, reads "needed".
const char* CalibrationText(uint8_t status) {
    switch (status) {
    case 0: return "valid";
    case 1: return "due for renewal";
    default: return "needed";
    }
}

// Sets up a scan from that source at that resolution first, so the status asked is the one such a
// scan would meet; a failed setup counts as 2.
uint8_t CalibrationStatusFor(ScannerSession& session, bool film, uint16_t resolution) {
    if (!SetUpScanAt(session, film, resolution)) return 2;
    return session.calibrationStatus();
}

using Runs = std::vector<std::pair<std::string, std::string>>;  // state, resolutions

// The calibration of every offered resolution a source can scan at, as
// runs of resolutions in the same state ("valid at 75-600 dpi"). Each
// resolution is asked as a scan at it would ask.
Runs CalibrationRuns(ScannerSession& session, bool film, nlohmann::json& byResolution) {
    Runs runs;
    uint16_t first = 0, last = 0;
    std::string state;
    // Appends the open run; state is empty only before the first resolution that set up, so
    // nothing is pushed when none did.
    const auto flush = [&] {
        if (state.empty()) return;
        runs.emplace_back(state,
                          first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last));
    };
    for (uint16_t r : OfferedResolutions(session.areas())) {
        // A skipped resolution does not end a run: valid at 75 and at 300, with 150 skipped, gives
        // the single run "75-300".
        if (!SetUpScanAt(session, film, r)) continue;  // not a resolution this source scans at
        const std::string now = CalibrationText(session.calibrationStatus());
        byResolution[std::to_string(r)] = now;
        // Example: 75 valid, 150 valid and 300 needed give ("valid", "75-150") and ("needed",
        // "300").
        if (now == state) {
            last = r;
            continue;
        }
        flush();
        state = now;
        first = last = r;
    }
    // Closes the last run, which the loop never flushes itself.
    flush();
    return runs;
}

// Joins runs as "valid at 75-150 dpi, needed at 300 dpi"; no runs gives "-".
std::string RunsText(const Runs& runs) {
    std::string text;
    for (const auto& [state, resolutions] : runs)
        text += (text.empty() ? "" : ", ") + state + " at " + resolutions + " dpi";
    return text.empty() ? "-" : text;
}

int ShowInfo(const GlobalOptions& global) {
    ScannerSession session(global.device);
    const ScannerAreas a = session.areas();
    const bool film = session.filmAdapterPresent();
    // These single checks at 600 and 2400 dpi feed only the JSON "calibration" field, while the
    // printed lines use the runs. Without a film adapter the film check is skipped and reads
    // "needed".
    const uint8_t docCal = CalibrationStatusFor(session, false, 600);
    const uint8_t filmCal = film ? CalibrationStatusFor(session, true, 2400) : 2;
    // Both keys start as empty objects, so "film" stays {} when having no adapter skips its sweep.
    nlohmann::json byResolution = {{"flatbed", nlohmann::json::object()}, {"film", nlohmann::json::object()}};
    const Runs docRuns = CalibrationRuns(session, false, byResolution["flatbed"]);
    const Runs filmRuns = film ? CalibrationRuns(session, true, byResolution["film"]) : Runs{};
    nlohmann::json resolutions = nlohmann::json::array();
    for (const auto& [h, v] : a.resolutions) resolutions.push_back({h, v});
    nlohmann::json summary = {
        {"vendor", a.vendor},
        {"model", a.model},
        {"version", a.version},
        {"bus", a.bus},
        {"resolutions", resolutions},
        {"flatbed_mm", {UnitsToMm(a.flatbedWidth), UnitsToMm(a.flatbedHeight)}},
        {"film_area_mm", {UnitsToMm(a.filmWidth), UnitsToMm(a.filmHeight)}},
        {"film_frames", a.frames.size()},
        {"film_adapter", film},
        {"calibration", {{"flatbed", CalibrationText(docCal)}, {"film", CalibrationText(filmCal)}}},
        {"calibration_by_resolution", byResolution},
    };
    // The summary is built in both modes, but only JSON mode emits it.
    if (global.json) {
        EmitSummary(global, summary);
        return 0;
    }
    std::printf("Scanner      %s %s (firmware %s)\n", a.vendor.c_str(), a.model.c_str(), a.version.c_str());
    std::printf("Bus          %s\n", a.bus.c_str());
    std::printf("Resolutions ");
    for (const auto& [h, v] : a.resolutions) std::printf(" %ux%u", h, v);
    std::printf(" dpi\n");
    std::printf("Flatbed      %.1f x %.1f mm\n", UnitsToMm(a.flatbedWidth), UnitsToMm(a.flatbedHeight));
    std::printf("Film area    %.1f x %.1f mm at x %.1f mm, %zu standard frames\n", UnitsToMm(a.filmWidth),
                UnitsToMm(a.filmHeight), UnitsToMm(a.filmX), a.frames.size());
    std::printf("Film adapter %s\n", film ? "connected" : "not connected");
    std::printf("Calibration  flatbed %s\n", RunsText(docRuns).c_str());
    // Without a film adapter the printed film line shows "-", while the JSON field says "needed".
    std::printf("             film %s\n", film ? RunsText(filmRuns).c_str() : "-");
    return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    // Parsing only stores the work in run; the scanner is opened when the caller invokes it.
    app.add_subcommand("info", "describe the scanner")->callback([&] { run = [&] { return ShowInfo(global); }; });
}

}  // namespace zrtscan
