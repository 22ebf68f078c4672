/*
 * Keeps a running mean per sample over repeated passes of one scan, so that each chunk of lines
 * can be written out averaged as soon as it arrives. fold folds chunks of the current pass;
 * endPass after each full pass raises the divisor. 8-bit samples are kept scaled by 256, so the
 * mean holds fractions of a level.
 */
#include "scanning/pass_average.h"

#include <algorithm>

namespace zrt::scanning {

PassAverage::PassAverage(uint32_t lines, uint32_t lineBytes, uint32_t bitsPerSample)
    : lines_(lines),
      lineBytes_(lineBytes),
      wide_(bitsPerSample == 16),
      mean_(size_t(lines) * lineBytes / (bitsPerSample == 16 ? 2 : 1), 0) {}

void PassAverage::fold(uint32_t first, const uint8_t* data, uint32_t rows, uint8_t* out) {
    // Rows past the scan's last line are dropped; a first line beyond the end folds nothing.
    rows = first < lines_ ? std::min(rows, lines_ - first) : 0;
    const size_t perLine = wide_ ? lineBytes_ / 2 : lineBytes_;
    uint16_t* mean = mean_.data() + size_t(first) * perLine;
    const int32_t n = int32_t(passes_) + 1;
    for (size_t i = 0; i < size_t(rows) * perLine; ++i) {
        const int32_t x = wide_ ? int32_t(data[2 * i] | data[2 * i + 1] << 8) : int32_t(data[i]) << 8;
        // The running mean, rounded to the nearest: m + (x - m) / n.
        const int32_t d = x - int32_t(mean[i]);
        // For example, with a mean of 100, x = 110 and n = 3: d is 10, and (10 + 1) / 3 gives 3,
        // so the new mean is 103.
        const int32_t m = int32_t(mean[i]) + (d >= 0 ? (d + n / 2) / n : -((-d + n / 2) / n));
        mean[i] = uint16_t(std::clamp(m, 0, 65535));
        if (!out) continue;
        if (wide_) {
            out[2 * i] = uint8_t(mean[i]);
            out[2 * i + 1] = uint8_t(mean[i] >> 8);
        } else {
            out[i] = uint8_t(std::min(255, (mean[i] + 128) >> 8));
        }
    }
}

}  // namespace zrt::scanning
