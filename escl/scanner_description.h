// What one eSCL scanner offers: the facts its capabilities, its DNS-SD
// record and the check of a client's settings are all built from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "escl/scan_settings.h"

namespace escl {

enum class InputKind { Platen, Feeder };

struct ScannerDescription {
    std::string make, model;
    std::string uuid;  // without the "urn:uuid:" prefix
    std::string name;  // the service name people see
    InputKind input = InputKind::Platen;
    uint32_t minWidth = 16, minHeight = 16;  // 1/300 inch
    uint32_t maxWidth = 0, maxHeight = 0;    // 1/300 inch: the whole input area
    std::vector<uint32_t> resolutions;       // dpi, the same across and along
    std::vector<std::string> colorModes = {"RGB24", "RGB48", "Grayscale8", "Grayscale16", "BlackAndWhite1"};
    std::vector<std::string> formats = {"image/jpeg", "image/png", "application/pdf"};
    std::string adminUrl, iconUrl;  // absolute URLs; "" for none
};

std::string MakeAndModel(const ScannerDescription& d);

// "" when `settings` is something `d` can scan, else why not. `settings`
// may be completed: a missing document format becomes the first offered.
std::string ValidateSettings(const ScannerDescription& d, ScanSettings& settings);

// The colour mode of line art, and the threshold clients may set for it.
inline constexpr const char* kLineArtMode = "BlackAndWhite1";
inline constexpr uint32_t kMostThreshold = 255;

// Bits per pixel of an eSCL colour mode (24, 48, 8, 16, 1), 0 when unknown.
uint8_t BitDepthOf(const std::string& colorMode);

}  // namespace escl
