/*
 * Produces UUID text: random ones for jobs and ones derived from a seed for scanners, both
 * formatted by one helper that stamps in the version and variant bits.
 */
#include "escl/uuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace escl {

namespace {

std::string UuidText(uint8_t b[16], int version) {
    // The high nibble of byte 6 becomes the version, and the top two bits of byte 8 become 10, the
    // RFC 4122 variant.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | (version << 4));
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    // 36 characters of hex and hyphens, plus the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace

std::string NewUuid() {
    std::random_device random;
    uint8_t b[16];
    // Each call to random_device gives an unsigned int; only its low byte is kept.
    for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
    return UuidText(b, 4);
}

std::string StableUuid(const std::string& seed) {
    // Two FNV-1a hashes of the seed from different starting points.
    uint64_t h[2] = {0xcbf29ce484222325ULL, 0x6c62272e07bb0142ULL};
    // The same seed always yields the same two hashes, and so the same UUID.
    for (uint64_t& hash : h)
        for (unsigned char c : seed) hash = (hash ^ c) * 0x100000001b3ULL;
    uint8_t b[16];
    // Byte i of each hash, lowest first, fills one half of the 16 bytes.
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<uint8_t>(h[0] >> (8 * i));
        b[8 + i] = static_cast<uint8_t>(h[1] >> (8 * i));
    }
    return UuidText(b, 5);
}

}  // namespace escl
