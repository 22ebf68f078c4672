// The film base: the transmission of unexposed film per channel (the orange
// mask of colour negatives), measured where no frame lies.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "develop/image.h"
#include "develop/scan_source.h"

namespace zrt::develop {

struct FilmBase {
    std::array<double, 3> rgb{};  // transmission 0..65535 per channel
    // Whether red, green and blue pass alike: no orange mask, as on silver
    // black-and-white film.
    bool neutral(double tolerance = 0.08) const;
};

// Median colour of the unexposed film between the frames of a preview (and
// before the first, after the last frame where the strip shows film there):
// the rows between neighbouring frames, inside their horizontal extent, a
// small margin kept from each frame edge. None when no such rows exist.
std::optional<FilmBase> MeasureBaseBetweenFrames(const Image16& preview, const std::vector<PixelRect>& frames);

// The base as the frame scan itself shows it: its least dense pixels (a
// high percentile per channel), for use without a preview. Frame scans
// usually reach a little beyond the picture, onto unexposed film.
FilmBase EstimateBaseFromFrame(const Image16& frame);
// The same, read from `frame` a band at a time; none when it cannot be read.
std::optional<FilmBase> EstimateBaseFromFrame(ScanSource& frame);

}  // namespace zrt::develop
