/*
 * Turns a grey page into packed one-bit rows. ThresholdPage takes either the caller's level,
 * capped at 255, or one that AutomaticThreshold derives from the page's histogram. It then packs
 * each row into (width + 7) / 8 bytes. The grey vector must hold width × height samples.
 */
#include "imageio/bilevel.h"

#include <cstddef>

namespace zrt::imageio {

uint8_t AutomaticThreshold(const GreyHistogram& histogram) {
    uint64_t total = 0;
    double sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[v];
        sum += double(v) * double(histogram[v]);
    }
    // An empty histogram has nothing to split, so it gets the middle level.
    if (total == 0) return 128;
    double best = -1, belowSum = 0;
    uint64_t below = 0;
    int level = 128;
    // Threshold t puts 0..t-1 in the dark class.
    for (int t = 1; t < 256; ++t) {
        below += histogram[t - 1];
        belowSum += double(t - 1) * double(histogram[t - 1]);
        // Skips levels until the dark class has pixels, and stops once the light class would be
        // empty.
        if (below == 0) continue;
        if (below == total) break;
        const double w0 = double(below) / double(total), w1 = 1 - w0;
        const double m0 = belowSum / double(below), m1 = (sum - belowSum) / double(total - below);
        const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
        // The strict comparison keeps the lowest level on ties. For example, 10 pixels at 0 and 10
        // at 255 give the same between-class value for every t from 1 to 255, so level 1 is kept.
        if (between > best) {
            best = between;
            level = t;
        }
    }
    // A page of one level (blank paper) has nothing to split: keep it white.
    if (best <= 0) return 128;
    return static_cast<uint8_t>(level);
}

void PackBilevelRow(const uint8_t* grey, uint32_t width, uint8_t threshold, uint8_t* packed) {
    // For example, width 10 needs 2 bytes, and bits 10 to 15 of the second byte are padding.
    const uint32_t bytes = (width + 7) / 8;
    for (uint32_t b = 0; b < bytes; ++b) {
        uint8_t value = 0;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            const uint32_t x = b * 8 + bit;
            // Padding bits at the row's end are white.
            if (x >= width || grey[x] >= threshold) value |= static_cast<uint8_t>(0x80u >> bit);
        }
        packed[b] = value;
    }
}

uint8_t ThresholdPage(const std::vector<uint8_t>& grey, uint32_t width, uint32_t height, int threshold,
                      std::vector<uint8_t>& packed) {
    uint8_t level;
    if (threshold < 0) {
        GreyHistogram histogram{};
        for (uint8_t v : grey) ++histogram[v];
        level = AutomaticThreshold(histogram);
    } else {
        // The caller's level is capped at 255 before the narrowing cast, so 300 becomes 255.
        level = static_cast<uint8_t>(threshold > 255 ? 255 : threshold);
    }
    const std::size_t rowBytes = (std::size_t{width} + 7) / 8;
    // Rows are packed back to back, with no padding beyond each row's own bytes.
    packed.resize(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y)
        PackBilevelRow(grey.data() + std::size_t{y} * width, width, level, packed.data() + rowBytes * y);
    return level;
}

}  // namespace zrt::imageio
