// One frame from scan to photograph: defects found in the infrared, the
// film inverted (or a slide levelled), the defects filled, the film's edge
// cropped away and the picture turned upright.
//
// A frame is developed a band of the finished picture's rows at a time, so
// that its memory stays bounded whatever its size and resolution: the scan
// is read from a source (memory, or the file it was spooled to) and the
// positive goes to a sink (a file writer) row by row. The bands' work is
// shared among threads; every pixel's result depends only on the pixels
// around it, so the positive is the same whatever the bands and threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "develop/geometry.h"
#include "develop/image.h"
#include "develop/infrared_clean.h"
#include "develop/inversion.h"
#include "develop/scan_source.h"

namespace zrt::develop {

struct DevelopSettings {
    InversionSettings inversion;
    std::optional<Levels> levels;  // the user's points; automatic when absent
    bool clean = true;             // ignored for black-and-white film and scans without infrared
    CleanSettings cleaning;
    double cropMm = 0.6;
    // Colour noise smoothing of colour film, in pixels (see colour_noise.h);
    // kAutomatic follows the resolution, 0 turns it off.
    static constexpr uint32_t kAutomatic = UINT32_MAX;
    uint32_t colourRadius = kAutomatic;
    Orientation orientation = Orientation::Transposed;
    uint32_t quarterTurns = 0;  // clockwise, after `orientation`
};

enum class DevelopStatus { Done, SourceFailed, SinkFailed };

struct DevelopResult {
    Image16 positive;                // RGB, linear light (empty when developed into a sink)
    uint32_t width = 0, height = 0;  // of the positive
    Levels levels;
    CropBox crop;             // in scan pixels, before the picture is turned
    size_t defectPixels = 0;  // pixels filled within the crop (0 when not cleaned)
    bool cleaned = false;
    DevelopStatus status = DevelopStatus::Done;
};

// Where the positive goes: its size first, then its rows, RGB, top to bottom.
class PositiveSink {
public:
    virtual ~PositiveSink() = default;
    virtual bool begin(uint32_t width, uint32_t height) = 0;
    virtual bool write(const uint16_t* rgb, uint32_t rows) = 0;
};

struct BandOptions {
    uint32_t threads = 0;             // 0: one per processor
    uint32_t rows = 0;                // rows of the picture a band holds; 0: from `bytes`
    size_t bytes = size_t(48) << 20;  // what a band's buffers may take
};

// The positive's size and the crop, known before anything is read.
DevelopResult PlanDevelopment(uint32_t scanWidth, uint32_t scanHeight, const DevelopSettings& settings);

// `source` is RGB or RGBI at `settings.cleaning.dpi`.
DevelopResult Develop(ScanSource& source, const DevelopSettings& settings, PositiveSink& sink,
                      const BandOptions& bands = {});

// The whole positive in memory.
DevelopResult Develop(const Image16& scan, const DevelopSettings& settings, const BandOptions& bands = {});

}  // namespace zrt::develop
