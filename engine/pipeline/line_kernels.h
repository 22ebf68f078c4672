// The inner loops of line assembly in SIMD: the line filter's weighted means
// and the interleaving of planes into pixels. Built once for each instruction
// set Highway knows and chosen at run time, so one binary uses what the
// processor has (the 32-bit Windows DLL, which has no Highway library to
// link, is built for its SSE2 baseline only). Every kernel is exact integer
// arithmetic: each instruction set gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zrt::kernels {

// The weighted mean of the line filter, rounded half up, for the samples i
// in [begin, end): (w x cur[i] + cur[i - 1] + cur[i + 1]) / (w + 2) in one
// line (above and below null), or with above[i] + below[i] added and the
// sum divided by (w + 4) against three lines. w is 1 to 15; begin is at
// least 1 and cur[end] exists. A non-null below_copy (three lines only)
// receives below[i] for the same i, so that a line read where it arrived
// is kept without a separate pass over it.
void SmoothBytes(uint8_t* out, const uint8_t* cur, const uint8_t* above, const uint8_t* below, uint8_t* below_copy,
                 size_t begin, size_t end, uint32_t w);
void SmoothWords(uint16_t* out, const uint16_t* cur, const uint16_t* above, const uint16_t* below, uint16_t* below_copy,
                 size_t begin, size_t end, uint32_t w);

// Three planes of `count` byte samples to `count` pixels of three bytes.
void InterleaveBytes(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t count);

// Three planes of `count` 16-bit little-endian samples (at any byte
// address) to pixels of three samples at `dst`, which must be 2-byte
// aligned. With a floor > 0 every sample v becomes max(v, floor + 512) - 512:
// the film black offset (v - 512 above the threshold floor + 512, else floor).
void InterleaveWords(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t count,
                     uint16_t floor);

// The same for 48-bit pixels, each sample then replaced by its entry in the
// channel's 65536-entry table; with `mirror` the pixels come out in reverse
// order (the first at the end of the line).
void GammaPixels(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t count,
                 uint16_t floor, const uint16_t* const tables[3], bool mirror);

// Runs `body` once with each instruction set the kernels were built for and
// this processor has, each time with the kernels using it (a build without
// run-time dispatch has just the one). For tests that compare every path.
void ForEachInstructionSet(const std::function<void(const char* name)>& body);

}  // namespace zrt::kernels
