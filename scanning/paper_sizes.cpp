#include "scanning/paper_sizes.h"

#include <cctype>
#include <cmath>

namespace zrt::scanning {

const std::vector<PaperSize>& PaperSizes() {
    // ISO 216 A and B series; the North American sizes are whole inches
    // and halves: 8.5 x 11 and 8.5 x 14.
    static const std::vector<PaperSize> sizes = {
        {"A4", 210, 297}, {"A5", 148, 210},         {"A6", 105, 148},
        {"B5", 176, 250}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
    };
    return sizes;
}

std::optional<PaperSize> FindPaperSize(const std::string& name) {
    for (const PaperSize& size : PaperSizes()) {
        const std::string known = size.name;
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < known.size() && same; ++i)
            same =
                std::tolower(static_cast<unsigned char>(known[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return size;
    }
    return std::nullopt;
}

std::string PaperSizeNames() {
    std::string names;
    for (const PaperSize& size : PaperSizes()) names += (names.empty() ? "" : ", ") + std::string(size.name);
    return names;
}

uint32_t PaperPixels(double mm, uint32_t dpi) { return static_cast<uint32_t>(std::lround(mm / 25.4 * dpi)); }

uint32_t PaperUnits(double mm, uint32_t dpi) {
    // Whole pixels at dpi, each 4800 / dpi units: the engine's pixel count
    // is the window's units times dpi / 4800.
    return dpi == 0 ? 0 : PaperPixels(mm, dpi) * 4800 / dpi;
}

}  // namespace zrt::scanning
