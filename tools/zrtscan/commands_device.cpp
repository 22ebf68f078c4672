// Subcommands about the scanner itself: devices, info, calibrate, buttons, selftest.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/scanner_session.h"
#include "tools/zrtscan/tool_error.h"
#include "tools/zrtscan/usb_listing.h"

namespace zrtscan {

// The summary is indented by two spaces. It goes to standard error only when summaryToStderr is
// set, which keeps standard output free for image data. Without --json nothing is written, so
// callers can call this every time and print their own text after.
void EmitSummary(const GlobalOptions& global, const nlohmann::json& summary) {
    if (global.json) std::fprintf(global.summaryToStderr ? stderr : stdout, "%s\n", summary.dump(2).c_str());
}

// Converts millimetres to units of 1/4800 inch, rounding to the nearest unit: 10 mm is 10 / 25.4 *
// 4800 = 1889.76, and adding 0.5 before the cast truncates it to 1890.
uint32_t MmToUnits(double mm) { return static_cast<uint32_t>(mm / 25.4 * 4800.0 + 0.5); }

// The inverse, without rounding: 1890 units give about 10.0013 mm.
double UnitsToMm(uint32_t units) { return units * 25.4 / 4800.0; }

// The virtual scanner "sim" comes first whether or not a USB scanner is attached, so the list is
// never empty. USB entries carry bus, address and speed; only the sim entry carries a description.
int RunDevices(const GlobalOptions& global) {
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"path", "sim"}, {"description", "virtual scanner"}});
    for (const UsbScanner& s : ListUsbScanners())
        list.push_back({{"path", s.path}, {"bus", s.bus}, {"address", s.address}, {"speed", s.speed}});
    if (global.json) {
        EmitSummary(global, {{"devices", list}});
        return 0;
    }
    // The text form tells the two kinds of entry apart by whether the entry has a "bus" key.
    for (const auto& d : list) {
        if (d.contains("bus"))
            std::printf("%-16s USB bus %d address %d, %s\n", d["path"].get<std::string>().c_str(), d["bus"].get<int>(),
                        d["address"].get<int>(), d["speed"].get<std::string>().c_str());
        else
            std::printf("%-16s %s\n", d["path"].get<std::string>().c_str(),
                        d["description"].get<std::string>().c_str());
    }
    return 0;
}

// Only 0 and 1 have their own words. Any other value reads as "needed", including the 2 that
// CalibrationStatusFor returns when the setup is refused.
static const char* CalibrationText(uint8_t status) {
    switch (status) {
    case 0: return "valid";
    case 1: return "due for renewal";
    default: return "needed";
    }
}

// Sets up a scan at `resolution` from the corner of the glass or the film
// area: the calibration status and a mode-3 calibration both answer for the
// scan set up last. False when the engine refuses it.
static bool SetUpScanAt(ScannerSession& session, bool film, uint16_t resolution) {
    session.setLamp(film ? 12 : 1);
    ScanParameters p{};
    p.XResolution = p.YResolution = resolution;
    const ScannerAreas areas = session.areas();
    // Film scans start at the film area's origin from the engine's areas; flatbed scans start at
    // the glass corner, 0,0.
    p.XOrigin = static_cast<uint16_t>(film ? areas.filmX : 0);
    p.YOrigin = static_cast<uint16_t>(film ? areas.filmY : 0);
    // 4800 units by 4800 units is one inch square, in the 1/4800-inch units the areas use.
    p.Width = p.Height = 4800;
    p.FilmScan = film ? 1 : 0;
    p.BitDepth = 24;
    // Device 0; a nonzero return from SetScanParameter means the engine accepted the setup.
    return SetScanParameter(0, &p) != 0;
}

static uint8_t CalibrationStatusFor(ScannerSession& session, bool film, uint16_t resolution) {
    // A refused setup gives 2, which CalibrationText reads as "needed". The session is not asked,
    // because its status would belong to whatever scan was set up before.
    if (!SetUpScanAt(session, film, resolution)) return 2;
    return session.calibrationStatus();
}

// The horizontal resolutions the scanner offers, once each, in order.
static std::vector<uint16_t> OfferedResolutions(const ScannerAreas& areas) {
    // areas.resolutions holds (horizontal, vertical) pairs: {(600,600), (600,1200), (1200,1200)}
    // gives 600, 1200. The linear search keeps the first-seen order.
    std::vector<uint16_t> offered;
    for (const auto& [h, v] : areas.resolutions)
        if (std::find(offered.begin(), offered.end(), h) == offered.end()) offered.push_back(h);
    return offered;
}

// The calibration of every offered resolution a source can scan at, as
// runs of resolutions in the same state: "valid at 75-600 dpi, needed at
// 1200-4800 dpi". Each resolution is checked as a scan at it would be.
static std::vector<std::pair<std::string, std::string>> CalibrationRuns(ScannerSession& session, bool film,
                                                                        nlohmann::json& byResolution) {
    std::vector<std::pair<std::string, std::string>> runs;  // state, resolutions
    uint16_t first = 0, last = 0;
    std::string state;
    // Appends the pending run, either as one number or as first-last. An empty state means nothing
    // has been seen yet, so a source that accepts no resolution yields no runs.
    const auto flush = [&] {
        if (state.empty()) return;
        runs.emplace_back(state,
                          first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last));
    };
    // Each pass reconfigures the scan. After the loop, the session is set up for the last
    // resolution the engine accepted; callers that need another setup must make it again.
    for (uint16_t r : OfferedResolutions(session.areas())) {
        // A refused resolution is skipped without ending the run. If 75 and 150 are valid, 300 is
        // refused and 600 is valid, the run reads "75-600".
        if (!SetUpScanAt(session, film, r)) continue;  // not a resolution this source scans at
        const std::string now = CalibrationText(session.calibrationStatus());
        byResolution[std::to_string(r)] = now;
        // The same state as the previous resolution extends the current run instead of starting a
        // new one.
        if (now == state) {
            last = r;
            continue;
        }
        flush();
        state = now;
        first = last = r;
    }
    // The last run is still pending when the loop ends.
    flush();
    return runs;
}

static std::string RunsText(const std::vector<std::pair<std::string, std::string>>& runs) {
    std::string text;
    for (const auto& [state, resolutions] : runs)
        text += (text.empty() ? "" : ", ") + state + " at " + resolutions + " dpi";
    return text.empty() ? "-" : text;
}

int RunInfo(const GlobalOptions& global) {
    ScannerSession session(global.device);
    const ScannerAreas a = session.areas();
    const bool film = session.filmAdapterPresent();
    // The single statuses under "calibration" come from a 600 dpi flatbed setup and a 2400 dpi
    // film setup. Without an adapter the film status is 2, shown as "needed".
    const uint8_t docCal = CalibrationStatusFor(session, false, 600);
    const uint8_t filmCal = film ? CalibrationStatusFor(session, true, 2400) : 2;
    // Objects keyed by resolution as a string, filled by CalibrationRuns. The film object stays
    // empty when no adapter is present.
    nlohmann::json byResolution = {{"flatbed", nlohmann::json::object()}, {"film", nlohmann::json::object()}};
    const auto docRuns = CalibrationRuns(session, false, byResolution["flatbed"]);
    std::vector<std::pair<std::string, std::string>> filmRuns;
    if (film) filmRuns = CalibrationRuns(session, true, byResolution["film"]);
    nlohmann::json resolutions = nlohmann::json::array();
    for (const auto& [h, v] : a.resolutions) resolutions.push_back({h, v});
    nlohmann::json summary = {
        {"vendor", a.vendor},
        {"model", a.model},
        {"version", a.version},
        {"bus", a.bus},
        {"resolutions", resolutions},
        {"flatbed_mm", {a.flatbedWidth * 25.4 / 4800, a.flatbedHeight * 25.4 / 4800}},
        {"film_area_mm", {a.filmWidth * 25.4 / 4800, a.filmHeight * 25.4 / 4800}},
        {"film_frames", a.frames.size()},
        {"film_adapter", film},
        {"calibration", {{"flatbed", CalibrationText(docCal)}, {"film", CalibrationText(filmCal)}}},
        {"calibration_by_resolution", byResolution},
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
    std::printf("Flatbed      %.1f x %.1f mm\n", a.flatbedWidth * 25.4 / 4800, a.flatbedHeight * 25.4 / 4800);
    std::printf("Film area    %.1f x %.1f mm at x %.1f mm, %zu standard frames\n", a.filmWidth * 25.4 / 4800,
                a.filmHeight * 25.4 / 4800, a.filmX * 25.4 / 4800, a.frames.size());
    std::printf("Film adapter %s\n", film ? "connected" : "not connected");
    // The text shows the runs per resolution, while JSON also carries the single 600 and 2400 dpi
    // statuses.
    std::printf("Calibration  flatbed %s\n", RunsText(docRuns).c_str());
    std::printf("             film %s\n", film ? RunsText(filmRuns).c_str() : "-");
    return 0;
}

int RunCalibrate(const GlobalOptions& global, const std::string& source, int resolution, bool all) {
    ScannerSession session(global.device);
    const bool film = source == "film";
    if (all) {
        // --all checks no resolution. The lamp is set for the source and calibration mode 2 is
        // run, and the summary reports the resolution as "all".
        session.setLamp(film ? 12 : 1);
        session.calibrate(film ? 1 : 0, 2, 0);
    } else {
        // Refused before anything moves: a resolution the scanner does not
        // offer, or one the source cannot scan at.
        const std::vector<uint16_t> offered = OfferedResolutions(session.areas());
        std::string list;
        // The offered resolutions are joined with ", " only for the error message below.
        for (uint16_t r : offered) list += (list.empty() ? "" : ", ") + std::to_string(r);
        if (std::find(offered.begin(), offered.end(), resolution) == offered.end())
            throw ToolError("calibrate: the scanner does not offer " + std::to_string(resolution) + " dpi; it offers " +
                            list + " dpi");
        // A resolution can be offered yet refused for this source. The engine's status is read
        // right after the failure to say why.
        if (!SetUpScanAt(session, film, static_cast<uint16_t>(resolution))) {
            uint16_t status = 0;
            GetScannerStatus(0, &status);
            throw ToolError("calibrate: " + source + " scans cannot use " + std::to_string(resolution) +
                            " dpi: SetScanParameter failed: " + DescribeStatus(status));
        }
        // A scan at this resolution uses a calibration of its own rounded
        // resolution; mode 3 calibrates exactly the one the scan just set
        // up will load.
        session.calibrate(film ? 1 : 0, 3, 0);
    }
    // With --json only the summary is printed; otherwise only the line below.
    EmitSummary(global,
                {{"calibrated", source}, {"resolution", all ? nlohmann::json("all") : nlohmann::json(resolution)}});
    if (!global.json)
        std::printf("Calibrated %s %s\n", source.c_str(),
                    all ? "at every resolution" : ("for scans at " + std::to_string(resolution) + " dpi").c_str());
    return 0;
}

int RunButtons(const GlobalOptions& global) {
    ScannerSession session(global.device, false);
    ButtonDescription description{};
    InitialButton(0, &description);
    uint8_t report[2] = {0, 0};
    ReadPushButton(0, report);
    uint16_t status = 0;
    GetScannerStatus(0, &status);
    if (status != 0) throw ToolError("ReadPushButton failed: " + DescribeStatus(status));
    int button = 0;
    // Bit n-1 of report[1] stands for button n, and the highest set bit wins: 0x05 has bits 0 and
    // 2 set, giving button 3. With no bit set, button stays 0.
    for (int n = 1; n <= 7; ++n)
        if (report[1] & (1 << (n - 1))) button = n;
    // "pressed" is taken from report[0] alone, separately from the button number.
    EmitSummary(global, {{"pressed", report[0] == 0x80}, {"button", button}});
    if (!global.json) {
        if (button)
            std::printf("Button %d pressed\n", button);
        else
            std::printf("No button pressed\n");
    }
    return 0;
}

int RunSelftest(const GlobalOptions& global) {
    ScannerSession session(global.device);
    nlohmann::json results = nlohmann::json::array();
    bool allPassed = true;
    // Test types 4 and 5 run in that order, each followed by a status read. The second test runs
    // even when the first one fails.
    for (const auto& [type, name] : {std::pair{4, "carriage run"}, std::pair{5, "sensor"}}) {
        const int32_t ok = TestScanner(0, type, 0, 0, 0);
        uint16_t status = 0;
        GetScannerStatus(0, &status);
        results.push_back({{"test", name}, {"passed", ok == 1}, {"status", status}});
        if (!global.json)
            std::printf("%-13s %s\n", name, ok ? "passed" : ("FAILED: " + DescribeStatus(status)).c_str());
        allPassed = allPassed && ok;
    }
    EmitSummary(global, {{"selftest", results}});
    // The exit code is 1 when any test failed, so scripts can test the outcome without --json.
    return allPassed ? 0 : 1;
}

}  // namespace zrtscan
