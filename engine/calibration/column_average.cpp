#include "engine/calibration/column_average.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace zrt {

uint16_t TrimmedMean(uint16_t* values, uint16_t count, uint16_t dropHigh, uint16_t dropLow) {
    if (count == 0) return 0;
    if (count == 1) return values[0];
    dropLow = std::min<uint16_t>(dropLow, count - 1);
    dropHigh = std::min<uint16_t>(dropHigh, count - 1 - dropLow);

    // Selecting the dropped values is enough: the mean of what is left does
    // not depend on their order, and a selection costs a fraction of the
    // sorting passes over every column of every calibration.
    uint16_t* const end = values + count;
    uint16_t* const kept = values + dropLow;
    if (dropLow != 0) std::nth_element(values, kept, end);
    if (dropHigh != 0) std::nth_element(kept, kept + dropHigh, end, std::greater<uint16_t>());

    uint32_t sum = 0;
    for (const uint16_t* v = kept + dropHigh; v < end; ++v) sum += *v;
    return static_cast<uint16_t>(sum / (count - dropLow - dropHigh));
}

void AverageColumns(uint16_t* dst, const uint16_t* src, uint16_t lines, uint32_t samplesPerLine, bool dark) {
    const auto dropHigh = static_cast<uint16_t>(dark ? lines * 2 / 10 : lines * 5 / 100);
    const auto dropLow = static_cast<uint16_t>(dark ? lines * 2 / 10 : lines * 45 / 100);
    std::vector<uint16_t> column(lines);
    for (uint32_t j = 0; j < samplesPerLine; ++j) {
        for (uint32_t line = 0; line < lines; ++line) column[line] = src[j + size_t(line) * samplesPerLine];
        dst[j] = TrimmedMean(column.data(), lines, dropHigh, dropLow);
    }
}

}  // namespace zrt
