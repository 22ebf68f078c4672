// The colour smoothing's inner loops, compiled for every instruction set
// the processor may have and chosen when first called. Each lane does the
// same additions, multiplications and divisions in the same order as one
// pixel at a time would, and nothing is fused, so a pixel's result is the
// same bit for bit wherever it lies in a vector, a row or a band.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::develop::kernels {

// out[x] = in[x] + in[x + 1] + ... + in[x + n - 1], added in that order,
// for x in [0, count).
void SumAlong(const float* in, float* out, size_t count, size_t n);

// out[x] = in[x] + in[x + stride] + ... + in[x + (n - 1) stride], added in
// that order, for x in [0, count).
void SumAcross(const float* in, size_t stride, float* out, size_t count, size_t n);

// The quadrants' sums of one pixel: its weight (the clean pixels counted),
// each channel's colour and the colour squared.
struct QuadrantPlanes {
    const float* weight;
    const float* colour[3];
    const float* square[3];
};

// For `count` pixels from plane index `first`: the four quadrants whose
// sums lie `shifts` away, each weighted by how little its colour varies
// against the quietest; `colour[c][x]` gets channel c's weighted colour
// divided by the weights' sum plus `light[x]`, and `weights[x]` that sum
// (0 where no quadrant holds a clean pixel: `colour` is then meaningless).
void QuadrantColours(const QuadrantPlanes& planes, const ptrdiff_t shifts[4], size_t first, size_t count,
                     const float* light, float quiet, float* const colour[3], float* weights);

}  // namespace zrt::develop::kernels
