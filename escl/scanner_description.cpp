/*
 * Checks a client's parsed ScanSettings against what one ScannerDescription offers, and derives
 * two small facts from a description: its make-and-model text and the bit depth of a colour mode.
 * ValidateSettings runs its checks in a fixed order and returns the first problem as text, or ""
 * when every check passes. It may fill in a missing document format before checking it, so the
 * settings it was handed are the ones to scan with.
 */
#include "escl/scanner_description.h"

#include <algorithm>

#include "imageio/file_format.h"
#include "imageio/image_writer.h"

namespace escl {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string InputSourceName(InputKind kind) { return kind == InputKind::Platen ? "Platen" : "Feeder"; }

// Whether pages of `mime` can hold one bit a pixel (JPEG cannot).
bool CarriesLineArt(const std::string& mime) {
    const auto type = zrt::imageio::FileTypeFromMime(mime);
    // Asks imageio whether a one-bit, single-channel picture can be written in this type with
    // default options; a MIME type the table does not know, or any problem it lists, means no.
    return type && zrt::imageio::Unsupported(*type, {1, 1, 1, 1, 300}, {}).empty();
}

std::string RegionProblem(const ScannerDescription& d, const Region& r) {
    // The minimum size is checked first, so a zero-sized region is refused as too small rather
    // than as lying outside.
    if (r.width < d.minWidth || r.height < d.minHeight) return "the region is smaller than the scanner can scan";
    // Sums in 64 bits: offsets and sizes are each bounded, their sum is not.
    if (uint64_t{r.x} + r.width > d.maxWidth || uint64_t{r.y} + r.height > d.maxHeight)
        return "the region does not lie within the input area";
    return "";
}

}  // namespace

std::string MakeAndModel(const ScannerDescription& d) { return d.make + " " + d.model; }

// Any other name gives 0, so arithmetic on the result must allow for it.
uint8_t BitDepthOf(const std::string& colorMode) {
    if (colorMode == "RGB24") return 24;
    if (colorMode == "RGB48") return 48;
    if (colorMode == "Grayscale8") return 8;
    if (colorMode == "Grayscale16") return 16;
    if (colorMode == kLineArtMode) return 1;
    return 0;
}

std::string ValidateSettings(const ScannerDescription& d, ScanSettings& settings) {
    // Clients name the feeder "Feeder" in settings and "Adf" in capabilities.
    std::string source = settings.inputSource == "Adf" ? "Feeder" : settings.inputSource;
    // Only the scanner's one input kind passes: a platen scanner refuses both "Adf" and "Feeder",
    // and the message names the source as the client sent it.
    if (source != InputSourceName(d.input)) return "input source " + settings.inputSource + " is not offered";
    if (settings.duplex) return "duplex scanning is not offered";
    if (!Contains(d.colorModes, settings.colorMode)) return "colour mode " + settings.colorMode + " is not offered";
    // An empty format or octet-stream leaves the choice to the scanner, which takes the first
    // format it lists (image/jpeg with the default list); that choice still goes through the
    // checks below.
    if (settings.documentFormat.empty() || settings.documentFormat == "application/octet-stream")
        settings.documentFormat = d.formats.front();
    if (!Contains(d.formats, settings.documentFormat))
        return "document format " + settings.documentFormat + " is not offered";
    // Refuses the 16-bit modes: RGB48 gives 48 % 16 == 0 and Grayscale16 gives 0, while RGB24 (8),
    // Grayscale8 (8) and BlackAndWhite1 (1) pass.
    if (settings.documentFormat == "image/jpeg" && BitDepthOf(settings.colorMode) % 16 == 0)
        return "JPEG holds 8-bit samples only";
    if (settings.colorMode == kLineArtMode) {
        if (!CarriesLineArt(settings.documentFormat))
            return "document format " + settings.documentFormat + " cannot hold line art";
        // A threshold sent with any other colour mode is not looked at here.
        if (settings.threshold && *settings.threshold > kMostThreshold)
            return "the threshold is a grey level from 0 to " + std::to_string(kMostThreshold);
    }
    // Only square pixels are offered, so one list of resolutions serves both directions.
    if (settings.xResolution != settings.yResolution) return "the resolution must be the same across and along";
    if (std::find(d.resolutions.begin(), d.resolutions.end(), settings.xResolution) == d.resolutions.end())
        return "resolution " + std::to_string(settings.xResolution) + " is not offered";
    // The region check comes last, and its answer, "" included, is the function's.
    if (settings.region) return RegionProblem(d, *settings.region);
    return "";
}

}  // namespace escl
