// A network client's ScanSettings document, as anyone on the network may
// send it: the parser either refuses it with a reason and leaves the
// settings alone, or gives settings the check can judge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "escl/scan_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    escl::ScanSettings settings;
    settings.intent = "untouched";
    std::string error;
    const bool parsed =
        escl::ParseScanSettings(std::string_view(reinterpret_cast<const char*>(data), size), settings, error);
    // A refusal always says why; an acceptance says nothing.
    if (parsed != error.empty()) std::abort();
    if (!parsed && settings.intent != "untouched") std::abort();
    if (parsed && settings.region && (settings.region->width > 1000000 || settings.region->x > 1000000)) std::abort();
    return 0;
}
