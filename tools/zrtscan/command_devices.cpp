// `devices` (and -L): the scanners that can be opened.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "scanning/usb_listing.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::scanning;

// The virtual scanner is always listed first, then each USB scanner found; JSON output emits the
// list as built, and text output prints one line per entry.
int ListDevices(const GlobalOptions& global) {
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"path", "sim"}, {"description", "virtual scanner"}});
    for (const UsbScanner& s : ListUsbScanners())
        list.push_back({{"path", s.path}, {"bus", s.bus}, {"address", s.address}, {"speed", s.speed}});
    if (global.json) {
        EmitSummary(global, {{"devices", list}});
        return 0;
    }
    for (const auto& d : list) {
        // Only USB entries carry "bus", which selects the format with bus, address and speed.
        if (d.contains("bus"))
            std::printf("%-16s USB bus %d address %d, %s\n", d["path"].get<std::string>().c_str(), d["bus"].get<int>(),
                        d["address"].get<int>(), d["speed"].get<std::string>().c_str());
        else
            std::printf("%-16s %s\n", d["path"].get<std::string>().c_str(),
                        d["description"].get<std::string>().c_str());
    }
    return 0;
}

void AddDevicesCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    // The callback captures by reference, so global and run must live until run is called.
    app.add_subcommand("devices", "list the scanners that can be opened")->callback([&] {
        run = [&] { return ListDevices(global); };
    });
}

}  // namespace zrtscan
