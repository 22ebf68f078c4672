// The paper sizes a scan can be asked for by name, laid from the glass's
// origin corner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrt::scanning {

struct PaperSize {
    const char* name;
    double widthMm, heightMm;
};

const std::vector<PaperSize>& PaperSizes();

// Case-insensitive: "a4", "Letter". None for an unknown name.
std::optional<PaperSize> FindPaperSize(const std::string& name);

// "A4, A5, ..." for messages and help.
std::string PaperSizeNames();

// The pixels a side of `mm` has at `dpi`, to the nearest pixel (A4 at 300
// dpi is 2480 x 3508), and the window in 1/4800 inch that gives exactly them.
uint32_t PaperPixels(double mm, uint32_t dpi);
uint32_t PaperUnits(double mm, uint32_t dpi);

}  // namespace zrt::scanning
