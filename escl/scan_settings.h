// The scan a client asks for: an eSCL ScanSettings document, parsed into
// plain values. Parsing checks the document's shape only; whether a scanner
// can do what it says is ValidateSettings' question.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace escl {

// A region in 1/300 inch, from the top-left corner of the input area.
struct Region {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct ScanSettings {
    std::string inputSource = "Platen";  // Platen, Feeder, Camera
    std::string colorMode = "RGB24";     // RGB24, RGB48, Grayscale8, Grayscale16, BlackAndWhite1
    std::string documentFormat;          // a MIME type; "" lets the scanner choose
    uint32_t xResolution = 300, yResolution = 300;
    std::optional<Region> region;  // none: the whole input area
    std::string intent;
    bool duplex = false;
    // Line art: the grey level (0-255) at and above which a pixel is white;
    // none lets the scanner choose it from the page.
    std::optional<uint32_t> threshold;
};

// Settings documents are small; anything longer is refused before parsing.
inline constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Parses `xml`; on failure returns false and says why in `error`, leaving
// `out` as it was.
bool ParseScanSettings(std::string_view xml, ScanSettings& out, std::string& error);

}  // namespace escl
