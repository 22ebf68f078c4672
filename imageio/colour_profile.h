// Colour encodings of the files zrtscan writes: 8-bit samples carry the sRGB
// transfer curve (the scanner applies it through its gamma tables), 16-bit
// samples stay linear. Each file embeds the ICC profile that says which.
#pragma once

#include <cstdint>
#include <vector>

namespace zrt::imageio {

enum class Encoding {
    Srgb,        // sRGB primaries and transfer curve (8-bit output)
    LinearSrgb,  // sRGB primaries, linear light (16-bit output)
};

// The ICC profile for `channels` (1 grey, 3 or more RGB) in `encoding`,
// built with Little CMS. Empty only when the library fails.
std::vector<uint8_t> IccProfile(Encoding encoding, uint32_t channels);

// The table SetGamma takes for 8-bit output: entry i is linear light
// i / 65535 encoded with the sRGB curve. The scanner looks the table up by
// the high byte of each 16-bit sample, so each entry encodes the middle of
// its 256-wide bin rather than its lower edge.
std::vector<uint16_t> SrgbEncodeTable();

// The identity table, which keeps 16-bit output linear.
std::vector<uint16_t> IdentityTable();

// The sRGB transfer curve, linear light 0..1 to encoded 0..1.
double SrgbEncode(double linear);

}  // namespace zrt::imageio
