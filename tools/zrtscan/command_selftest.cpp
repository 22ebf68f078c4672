// `selftest`: the carriage and sensor self tests.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "scanning/scanner_session.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::scanning;

namespace {

// The session is held open while the tests run, for the calls below.
int RunSelfTests(const GlobalOptions& global) {
    ScannerSession session(global.device);
    nlohmann::json results = nlohmann::json::array();
    bool allPassed = true;
    // Each entry pairs a test type, passed through unexplained, with its printed name.
    for (const auto& [type, name] : {std::pair{4, "carriage run"}, std::pair{5, "sensor"}}) {
        const int32_t ok = TestScanner(0, type, 0, 0, 0);
        uint16_t status = 0;
        GetScannerStatus(0, &status);
        // The status word is read after each test and recorded whether the test passed or not.
        results.push_back({{"test", name}, {"passed", ok == 1}, {"status", status}});
        if (!global.json)
            std::printf("%-13s %s\n", name, ok ? "passed" : ("FAILED: " + DescribeStatus(status)).c_str());
        allPassed = allPassed && ok;
    }
    EmitSummary(global, {{"selftest", results}});
    // Exits with 1 when any test fails.
    return allPassed ? 0 : 1;
}

}  // namespace

void AddSelftestCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    app.add_subcommand("selftest", "run the carriage and sensor self tests")->callback([&] {
        run = [&] { return RunSelfTests(global); };
    });
}

}  // namespace zrtscan
