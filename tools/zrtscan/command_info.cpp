// `info`: what the scanner is and how it stands.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "scanning/scanner_session.h"
#include "scanning/units.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::scanning;

namespace {

const char* CalibrationText(uint8_t status) {
    switch (status) {
    case 0: return "valid";
    case 1: return "due for renewal";
    default: return "needed";
    }
}

uint8_t CalibrationStatusFor(ScannerSession& session, bool film) {
    // The status answers for the light source and resolution of a scan set up.
    session.setLamp(film ? 12 : 1);
    ScanParameters p{};
    p.XResolution = p.YResolution = film ? 2400 : 600;
    const ScannerAreas areas = session.areas();
    p.XOrigin = static_cast<uint16_t>(film ? areas.filmX : 0);
    p.YOrigin = static_cast<uint16_t>(film ? areas.filmY : 0);
    p.Width = p.Height = 4800;
    p.FilmScan = film ? 1 : 0;
    p.BitDepth = 24;
    if (!SetScanParameter(0, &p)) return 2;
    return session.calibrationStatus();
}

int ShowInfo(const GlobalOptions& global) {
    ScannerSession session(global.device);
    const ScannerAreas a = session.areas();
    const bool film = session.filmAdapterPresent();
    const uint8_t docCal = CalibrationStatusFor(session, false);
    const uint8_t filmCal = film ? CalibrationStatusFor(session, true) : 2;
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
    };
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
    std::printf("Calibration  flatbed %s, film %s\n", CalibrationText(docCal), film ? CalibrationText(filmCal) : "-");
    return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    app.add_subcommand("info", "describe the scanner")->callback([&] { run = [&] { return ShowInfo(global); }; });
}

}  // namespace zrtscan
