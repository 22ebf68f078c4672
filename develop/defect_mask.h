// Finding dust and scratches in the infrared, a band at a time. A pixel is
// a defect where its infrared falls clearly below the film's infrared
// around it; that baseline changes slowly, so it is kept for the whole
// frame on a coarse grid (the brightest infrared of each cell, spread and
// smoothed over the baseline's distance) and read back between the cells.
#pragma once

#include <cstdint>
#include <vector>

#include "develop/band.h"
#include "develop/infrared_clean.h"
#include "develop/scan_source.h"

namespace zrt::develop {

class InfraredBaseline {
public:
    InfraredBaseline(uint32_t scanWidth, uint32_t scanHeight, const CleanSettings& settings);
    // Rows [y, y + rows) of the scan, RGBI, full width, in scan coordinates.
    void add(uint32_t y, uint32_t rows, const uint16_t* rgbi);
    // After every row was added: the cells spread and smoothed.
    void finish();
    // The infrared below which scan pixel (sx, sy) is a defect.
    float limit(uint32_t sx, uint32_t sy) const;
    // The highest limit anywhere: infrared at or above it is no defect,
    // and most of a frame's pixels need no closer look.
    float highest() const { return highest_; }

private:
    uint32_t width_, height_, cell_, gridW_, gridH_, spread_;
    double threshold_;
    float highest_ = 0;
    std::vector<float> grid_;
};

// Pixels a speck only partly covers are defects too: the mask is the raw
// defects grown by a disc of this radius.
uint32_t GrowRadius(const CleanSettings& settings);

// Marks `mask` (its rows, columns [x0, x1)) with the defects of the picture
// whose infrared (channel 3) `scan` holds; `scan` holds the mask's rows
// and GrowRadius more on either side where the picture has them.
void MarkDefects(const Band<uint16_t>& scan, const InfraredBaseline& baseline, const Placement& placement,
                 uint32_t scanWidth, uint32_t scanHeight, uint32_t growRadius, uint32_t x0, uint32_t x1,
                 Band<uint8_t>& mask);

}  // namespace zrt::develop
