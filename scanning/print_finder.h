// Prints lying on the glass, found on a scan of it: each one's place, size
// and turn, so that it can be scanned on its own and set upright.
#pragma once

#include <vector>

#include "scanning/page_image.h"

namespace zrt::scanning {

struct FoundPrint {
    double centreX = 0, centreY = 0;  // pixels of the image searched
    double width = 0, height = 0;     // the print's own sides, pixels, upright
    double angle = 0;                 // degrees it is turned on the glass, clockwise positive, within +-45
    // Its axis-aligned bounds in the image searched.
    int left = 0, top = 0, right = 0, bottom = 0;
    bool atEdge = false;     // reaches the edge of the image: it may run off the glass
    bool irregular = false;  // not one clean rectangle (prints touching or overlapping): kept as found, unturned
};

struct PrintSearch {
    double smallestMm = 15;  // shorter side of the smallest print looked for
    int darkerBy = 24;       // levels below the bare glass that count as a print
    int edgeStep = 10;       // a step in brightness this large outlines a print with a white border
};

// The prints on `image` (8-bit grey or RGB) in reading order: top to bottom,
// then left to right within a row.
std::vector<FoundPrint> FindPrints(const PageImage& image, const PrintSearch& search = {});

// The print cut out of `image` and turned upright. An irregular print is
// cut out along its bounds as it lies.
PageImage StraightenPrint(const PageImage& image, const FoundPrint& print);

// Orders prints for reading: rows by their vertical overlap, top row first,
// left to right within a row.
void SortInReadingOrder(std::vector<FoundPrint>& prints);

}  // namespace zrt::scanning
