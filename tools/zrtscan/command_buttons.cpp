// `buttons`: which push button is pressed.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "imageio/tool_error.h"
#include "scanning/scanner_session.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::scanning;

namespace {

// Opens a session, prepares the buttons, reads a 2-byte report and checks the status only after
// the read; report[0] gives "pressed", report[1] the button.
int ReadButtons(const GlobalOptions& global) {
    ScannerSession session(global.device, false);
    ButtonDescription description{};
    InitialButton(0, &description);
    uint8_t report[2] = {0, 0};
    ReadPushButton(0, report);
    uint16_t status = 0;
    GetScannerStatus(0, &status);
    if (status != 0) throw ToolError("ReadPushButton failed: " + DescribeStatus(status));
    int button = 0;
    // Bits 0 to 6 of report[1] stand for buttons 1 to 7, and the highest set bit wins: 0x05 gives
    // button 3.
    for (int n = 1; n <= 7; ++n)
        if (report[1] & (1 << (n - 1))) button = n;
    // "pressed" comes from report[0] alone, so it can be true while button is 0.
    EmitSummary(global, {{"pressed", report[0] == 0x80}, {"button", button}});
    if (!global.json) {
        if (button)
            std::printf("Button %d pressed\n", button);
        else
            std::printf("No button pressed\n");
    }
    return 0;
}

}  // namespace

void AddButtonsCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    // The callback only stores the work in run; global and run are captured by reference and must
    // outlive parsing.
    app.add_subcommand("buttons", "read the push buttons")->callback([&] {
        run = [&] { return ReadButtons(global); };
    });
}

}  // namespace zrtscan
