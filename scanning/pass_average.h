// Several passes of one scan averaged line by line: the sensor's noise is
// new in every pass and falls as the square root of their number, while
// the picture (the film's grain included) stays. The passes need no
// registration: the carriage and the film motor return to the same step.
#pragma once

#include <cstdint>
#include <vector>

namespace zrt::scanning {

class PassAverage {
public:
    // A scan of `lines` lines of `lineBytes` bytes, samples of 8 or 16 bits
    // (16-bit samples little-endian).
    PassAverage(uint32_t lines, uint32_t lineBytes, uint32_t bitsPerSample);

    // Folds `rows` lines of the current pass, from line `first`, into the
    // mean; with `out`, also writes the mean of those lines there, in the
    // scan's own format.
    void fold(uint32_t first, const uint8_t* data, uint32_t rows, uint8_t* out = nullptr);

    // The current pass is complete: the next lines belong to the next one.
    void endPass() { ++passes_; }

private:
    uint32_t lines_, lineBytes_;
    bool wide_;
    uint32_t passes_ = 0;         // passes folded completely
    std::vector<uint16_t> mean_;  // per sample; 8-bit samples kept 256 times larger
};

}  // namespace zrt::scanning
