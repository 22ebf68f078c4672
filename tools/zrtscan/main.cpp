// zrtscan: scans documents and film with the ZRTL5617 engine and finds film
// frames with the ZRTS5617 frame finder. Options follow the conventions of
// the common Linux scanning command where they overlap, and may stand
// before or after the subcommand.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "imageio/tool_error.h"
#include "imageio/version.h"
#include "scanning/debug_capture.h"
#include "scanning/interrupt.h"
#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/option_suggestion.h"

using namespace zrtscan;
using zrt::ToolError;

namespace {

const std::set<std::string> kSubcommands = {"devices", "info",    "calibrate", "scan",  "preview", "frames",
                                            "film",    "buttons", "selftest",  "serve", "profile", "photos"};

// Like the common scanning command, zrtscan scans when no subcommand is
// named: `zrtscan --resolution 150 --format=png > page.png`.
std::vector<std::string> WithDefaultSubcommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return args;
    for (const std::string& a : args) {
        if (kSubcommands.count(a) || a == "-L" || a == "--list-devices" || a == "--version" || a == "-h" ||
            a == "--help")
            return args;
    }
    args.insert(args.begin(), "scan");
    return args;
}

// With --json an error is a JSON object where the summary would have gone
// (standard error when the image goes to standard output); the plain line
// on standard error stays for the person watching.
void PrintError(const GlobalOptions& global, const std::string& message, int code) {
    if (global.json) {
        const nlohmann::json error = {{"error", message}, {"exit_code", code}};
        std::FILE* out = global.summaryToStderr ? stderr : stdout;
        std::fprintf(out, "%s\n", error.dump(2).c_str());
        std::fflush(out);
        if (global.summaryToStderr) return;
    }
    std::fprintf(stderr, "zrtscan: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zrtscan: document and film scanning (the virtual scanner by default).\n"
        "Options may come before or after the subcommand; without a subcommand, zrtscan scans.\n"
        "An existing file of the same name is replaced once the new one is complete; --no-clobber keeps it.",
        "zrtscan"};
    app.fallthrough();
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("zrtscan ") + zrt::imageio::kToolVersion +
                                          " (engine ZRTL5617, frame finder ZRTS5617)");
    GlobalOptions global;
    bool listDevices = false;
    app.add_option("-d,--device", global.device,
                   "device: sim, sim:key=value,..., usb, usb:BUS:ADDR or /dev/bus/usb/BBB/DDD")
        ->capture_default_str();
    app.add_flag("-L,--list-devices", listDevices, "list the scanners that can be opened (as `devices`)");
    app.add_flag("-q,--quiet", global.quiet, "no progress line on standard error");
    app.add_flag("-p,--progress", global.progress, "show progress on standard error even when it is not a terminal");
    app.add_flag("--json", global.json, "print a machine-readable summary (and errors) as JSON");
    app.add_flag("--no-clobber", global.noClobber,
                 "never replace an existing file: refuse before scanning (film: frame files already in the "
                 "directory)");

    CommandRun run;
    AddDevicesCommand(app, global, run);
    AddInfoCommand(app, global, run);
    AddCalibrateCommand(app, global, run);
    AddScanCommand(app, global, run);
    AddPreviewCommand(app, global, run);
    AddFramesCommand(app, global, run);
    AddFilmCommand(app, global, run);
    AddButtonsCommand(app, global, run);
    AddSelftestCommand(app, global, run);
    AddServeCommand(app, global, run);
    AddProfileCommand(app, global, run);
    AddPhotosCommand(app, global, run);

    std::vector<std::string> args = WithDefaultSubcommand(argc, argv);
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        // Help and version are answers, not errors.
        if (e.get_exit_code() == 0) return app.exit(e);
        if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
            if (const std::string hint = SuggestionForExtras(app, app.remaining(true)); !hint.empty()) {
                PrintError(global, hint, 2);
                return 2;
            }
        }
        if (global.json) PrintError(global, e.what(), 2);
        app.exit(e);
        return 2;
    }
    if (!run) {
        if (listDevices) {
            run = [&] { return ListDevices(global); };
        } else {
            std::fprintf(stderr, "%s", app.help().c_str());
            return 2;
        }
    }
    zrt::scanning::InstallInterruptHandlers();
    zrt::scanning::ArmDebugLogCapture();
    try {
        return run();
    } catch (const zrt::scanning::Interruption&) {
        const char* name = zrt::scanning::InterruptSignal() == SIGTERM ? "terminated" : "interrupted";
        PrintError(global, std::string(name) + ": the scan was stopped and no partial file was kept", 130);
        return 130;
    } catch (const ToolError& e) {
        PrintError(global, e.what(), e.exitCode());
        return e.exitCode();
    } catch (const std::exception& e) {
        PrintError(global, e.what(), 1);
        return 1;
    }
}
