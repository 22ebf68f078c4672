#include "develop/statistics.h"

#include <algorithm>
#include <cmath>

namespace zrt::develop {

uint16_t Percentile(std::vector<uint16_t>& values, double p) {
    if (values.empty()) return 0;
    const size_t k = std::min(values.size() - 1, size_t(std::floor(p * double(values.size() - 1) + 0.5)));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

uint16_t ChannelPercentile(const Image16& image, uint32_t c, double p) {
    std::vector<size_t> histogram(65536, 0);
    for (size_t i = c; i < image.samples.size(); i += image.channels) ++histogram[image.samples[i]];
    const size_t n = image.pixels();
    if (n == 0) return 0;
    const size_t rank = std::min(n - 1, size_t(std::floor(p * double(n - 1) + 0.5)));
    size_t seen = 0;
    for (size_t v = 0; v < histogram.size(); ++v) {
        seen += histogram[v];
        if (seen > rank) return uint16_t(v);
    }
    return 65535;
}

}  // namespace zrt::develop
