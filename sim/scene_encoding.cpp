// How a scene file's samples relate to light: the sRGB curve unless the
// file says they are linear.
#include <array>
#include <cmath>
#include <cstring>

#include "sim/scene_loader.h"

namespace zrt::sim {
namespace {

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// One tone curve tag ('curv' or 'para') of `size` bytes at `tag`: 1 when it
// is the identity, 0 when it is not, -1 when it cannot be read.
int CurveIsStraight(const uint8_t* tag, size_t size) {
    if (size < 12) return -1;
    if (std::memcmp(tag, "curv", 4) == 0) {
        const uint32_t count = Be32(tag + 8);
        if (count == 0) return 1;
        if (size < 12 + size_t(count) * 2) return -1;
        if (count == 1) return Be16(tag + 12) == 0x0100 ? 1 : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const double expected = 65535.0 * i / (count - 1);
            if (std::fabs(Be16(tag + 12 + 2 * i) - expected) > 0.01 * 65535) return 0;
        }
        return 1;
    }
    if (std::memcmp(tag, "para", 4) == 0) {
        // Every parametric form reduces to Y = X when its gamma and its
        // scale are 1 and its offsets 0; function 0 has only the gamma.
        static constexpr int kParams[5] = {1, 3, 4, 5, 7};
        const uint16_t function = Be16(tag + 8);
        if (function > 4 || size < 12 + size_t(kParams[function]) * 4) return -1;
        double p[7] = {0, 1, 0, 0, 0, 0, 0};
        for (int i = 0; i < kParams[function]; ++i) p[i] = int32_t(Be32(tag + 12 + 4 * i)) / 65536.0;
        const auto near = [](double v, double want) { return std::fabs(v - want) < 0.01; };
        if (!near(p[0], 1.0)) return 0;
        if (function >= 1 && (!near(p[1], 1.0) || !near(p[2], 0.0))) return 0;
        if (function == 3 && p[4] > 0 && !near(p[3], 1.0)) return 0;  // the straight part below d
        return 1;
    }
    return -1;
}

}  // namespace

bool IccProfileIsLinear(const uint8_t* data, size_t size) {
    if (!data || size < 132 || std::memcmp(data + 36, "acsp", 4) != 0) return false;
    const uint32_t tags = Be32(data + 128);
    if (tags > (size - 132) / 12) return false;
    int curves = 0;
    for (uint32_t t = 0; t < tags; ++t) {
        const uint8_t* entry = data + 132 + size_t(t) * 12;
        const bool trc = std::memcmp(entry, "rTRC", 4) == 0 || std::memcmp(entry, "gTRC", 4) == 0 ||
                         std::memcmp(entry, "bTRC", 4) == 0 || std::memcmp(entry, "kTRC", 4) == 0;
        if (!trc) continue;
        const uint32_t offset = Be32(entry + 4), length = Be32(entry + 8);
        if (offset > size || length > size - offset) return false;
        if (CurveIsStraight(data + offset, length) != 1) return false;
        ++curves;
    }
    return curves > 0;
}

void DecodeToLinear(Image& image) {
    if (image.linear) return;
    static const std::array<uint16_t, 65536> table = [] {
        std::array<uint16_t, 65536> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double v = double(i) / 65535.0;
            const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            t[i] = uint16_t(std::lround(l * 65535.0));
        }
        return t;
    }();
    for (uint16_t& s : image.samples) s = table[s];
    image.linear = true;
}

}  // namespace zrt::sim
