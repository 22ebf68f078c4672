// Highway compiles this file once for each instruction set it targets (it
// includes itself through foreach_target.h); the part under HWY_ONCE, the
// choice among them, is compiled once.
#include "develop/colour_noise_kernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/colour_noise_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace zrt::develop::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors first, then the rest one lane at a time through the same
// body, so the last pixels of a row are computed like all the others.
template <class Body>
HWY_INLINE void ForLanes(size_t count, const Body& body) {
    const hn::ScalableTag<float> d;
    const size_t lanes = hn::Lanes(d);
    size_t x = 0;
    for (; x + lanes <= count; x += lanes) body(d, x);
    const hn::CappedTag<float, 1> one;
    for (; x < count; ++x) body(one, x);
}

void SumAlong(const float* HWY_RESTRICT in, float* HWY_RESTRICT out, size_t count, size_t n) {
    ForLanes(count, [&](auto d, size_t x) {
        auto sum = hn::Zero(d);
        for (size_t k = 0; k < n; ++k) sum = hn::Add(sum, hn::LoadU(d, in + x + k));
        hn::StoreU(sum, d, out + x);
    });
}

void SumAcross(const float* HWY_RESTRICT in, size_t stride, float* HWY_RESTRICT out, size_t count, size_t n) {
    ForLanes(count, [&](auto d, size_t x) {
        auto sum = hn::Zero(d);
        for (size_t k = 0; k < n; ++k) sum = hn::Add(sum, hn::LoadU(d, in + k * stride + x));
        hn::StoreU(sum, d, out + x);
    });
}

void QuadrantColours(const QuadrantPlanes& planes, const ptrdiff_t* shifts, size_t first, size_t count,
                     const float* HWY_RESTRICT light, float quiet, float* const* colour, float* HWY_RESTRICT weights) {
    ForLanes(count, [&](auto d, size_t x) {
        using V = decltype(hn::Zero(d));
        const V zero = hn::Zero(d), one = hn::Set(d, 1.f), e = hn::Set(d, quiet);
        V spreads[4], inverse[4];
        decltype(hn::Lt(zero, zero)) clean[4];
        V least = hn::Set(d, 1e30f);
        for (int k = 0; k < 4; ++k) {
            const size_t q = size_t(ptrdiff_t(first + x) + shifts[k]);
            const V n = hn::LoadU(d, planes.weight + q);
            clean[k] = hn::Lt(zero, n);
            // Counts are whole numbers, so where n > 0 the divisor is n.
            inverse[k] = hn::IfThenElseZero(clean[k], hn::Div(one, hn::Max(n, one)));
            V spread = zero;
            for (int c = 0; c < 3; ++c) {
                const V m = hn::Mul(hn::LoadU(d, planes.colour[c] + q), inverse[k]);
                const V v = hn::Sub(hn::Mul(hn::LoadU(d, planes.square[c] + q), inverse[k]), hn::Mul(m, m));
                spread = hn::Add(spread, hn::Max(zero, v));
            }
            spreads[k] = spread;
            least = hn::IfThenElse(clean[k], hn::Min(least, spread), least);
        }
        V best = zero, sums[3] = {zero, zero, zero};
        for (int k = 0; k < 4; ++k) {
            const size_t q = size_t(ptrdiff_t(first + x) + shifts[k]);
            const V ratio = hn::Div(hn::Add(least, e), hn::Add(spreads[k], e));
            const V w = hn::IfThenElseZero(clean[k], hn::Mul(hn::Mul(hn::Mul(ratio, ratio), ratio), ratio));
            const V wn = hn::Mul(w, inverse[k]);
            for (int c = 0; c < 3; ++c) sums[c] = hn::Add(sums[c], hn::Mul(wn, hn::LoadU(d, planes.colour[c] + q)));
            best = hn::Add(best, w);
        }
        const V share = hn::Div(one, hn::IfThenElse(hn::Lt(zero, best), best, one));
        const V l = hn::LoadU(d, light + x);
        for (int c = 0; c < 3; ++c) hn::StoreU(hn::Add(hn::Mul(sums[c], share), l), d, colour[c] + x);
        hn::StoreU(best, d, weights + x);
    });
}

}  // namespace zrt::develop::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zrt::develop::kernels {

HWY_EXPORT(SumAlong);
HWY_EXPORT(SumAcross);
HWY_EXPORT(QuadrantColours);

void SumAlong(const float* in, float* out, size_t count, size_t n) {
    HWY_DYNAMIC_DISPATCH(SumAlong)(in, out, count, n);
}

void SumAcross(const float* in, size_t stride, float* out, size_t count, size_t n) {
    HWY_DYNAMIC_DISPATCH(SumAcross)(in, stride, out, count, n);
}

void QuadrantColours(const QuadrantPlanes& planes, const ptrdiff_t shifts[4], size_t first, size_t count,
                     const float* light, float quiet, float* const colour[3], float* weights) {
    HWY_DYNAMIC_DISPATCH(QuadrantColours)(planes, shifts, first, count, light, quiet, colour, weights);
}

}  // namespace zrt::develop::kernels
#endif
