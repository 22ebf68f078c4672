/*
 * Nearest-rank percentile of 16-bit samples, found by partial sort.
 */
#include "develop/statistics.h"

#include <algorithm>
#include <cmath>

namespace zrt::develop {

uint16_t Percentile(std::vector<uint16_t>& values, double p) {
    if (values.empty()) return 0;
    // p 0.5 over five values picks index 2; min caps p above 1.
    const size_t k = std::min(values.size() - 1, size_t(std::floor(p * double(values.size() - 1) + 0.5)));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

}  // namespace zrt::develop
