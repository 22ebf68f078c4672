// Filling defects so that they look like the film around them. A smooth
// fill in a grainy sky is seen at once, so a filled pixel is the picture's
// local mean there (from the clean pixels around, over a few tenths of a
// millimetre) plus the grain of a clean pixel nearby: the pixel mirrored
// across the nearest clean one, less its own local mean. The grain keeps
// its strength and its texture, and runs on without a seam at the edge.
#pragma once

#include <cstdint>
#include <vector>

#include "develop/band.h"
#include "develop/infrared_clean.h"

namespace zrt::develop {

struct FillGeometry {
    uint32_t search = 3;                        // how far the nearest clean pixel is looked for
    uint32_t cell = 2;                          // the local mean's cells
    static constexpr uint32_t kWidestTent = 4;  // cells on either side the mean may reach
    // Rows on either side of a defect whose cells the fill reads: the
    // mirrored pixel's widest tent, and a cell more for the cells' alignment.
    uint32_t reach() const { return 2 * search + (kWidestTent + 1) * cell; }
    uint32_t context() const { return reach() + cell; }
};

FillGeometry FillGeometryFor(const CleanSettings& settings);

// The clean pixels' sums over the cells of a band of the picture (RGB).
class FillCells {
public:
    // Cells whose rows the band holds only in part (other than at the
    // picture's last row) are left out.
    FillCells(const Band<uint16_t>& picture, const Band<uint8_t>& mask, uint32_t pictureHeight,
              const FillGeometry& geometry);
    // The local mean of each channel at (x, y); false where no clean pixel lies near.
    bool mean(uint32_t x, uint32_t y, double (&rgb)[3]) const;

private:
    FillGeometry geometry_;
    uint32_t firstCellRow_ = 0, cellRows_ = 0, cellColumns_ = 0;
    std::vector<double> sums_;      // per cell: three channels
    std::vector<uint32_t> counts_;  // clean pixels per cell
};

// Fills the pixels `mask` marks in rows [y0, y1) of `picture`, which holds
// FillGeometry::context() rows more on either side where the picture has
// them; other pixels stay. A filled pixel's value depends only on the
// pixels around it, never on where the band begins.
void FillDefects(Band<uint16_t>& picture, const Band<uint8_t>& mask, const FillCells& cells,
                 const FillGeometry& geometry, uint32_t y0, uint32_t y1);

}  // namespace zrt::develop
