// Highway compiles this file once for each instruction set it targets (it
// includes itself through foreach_target.h); the part under HWY_ONCE, the
// choice among them, is compiled once.
#include "engine/pipeline/line_kernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/pipeline/line_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace zrt::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Dividing x = 2n + s by 2s gives n / s rounded half up. For byte samples x
// stays below 2^14 (n <= 19 x 255), so a 16-bit multiply-high by
// m = ceil(2^(16 + k) / 2s) and a shift by k, with 2^(k + 2) > 2s, is exact:
// its error x (m 2s - 2^(16 + k)) / 2^(16 + k) stays below 1 / (2s).
struct ByteDivision {
    uint16_t multiplier;
    int shift;
};

inline ByteDivision ByteDivisionFor(uint32_t s) {
    const uint32_t d = 2 * s;
    int log2 = 0;
    while ((d >> (log2 + 1)) != 0) ++log2;
    const int k = log2 - 1;
    const uint32_t m = ((uint32_t{1} << (16 + k)) + d - 1) / d;
    return {static_cast<uint16_t>(m), k};
}

// A non-null `copy` receives the samples of `below` the means read.
template <bool kThreeLine, bool kCopy, class D16>
HWY_INLINE void ByteMeans(D16 d16, uint8_t* HWY_RESTRICT out, const uint8_t* cur, const uint8_t* above,
                          const uint8_t* below, uint8_t* HWY_RESTRICT copy, size_t i, uint16_t w, uint16_t s,
                          ByteDivision division) {
    const hn::Rebind<uint8_t, D16> d8;
    auto at = [&](const uint8_t* p) { return hn::PromoteTo(d16, hn::LoadU(d8, p)); };
    auto n = hn::Add(hn::Mul(at(cur + i), hn::Set(d16, w)), hn::Add(at(cur + i - 1), at(cur + i + 1)));
    if constexpr (kThreeLine) {
        const auto down = hn::LoadU(d8, below + i);
        if constexpr (kCopy) hn::StoreU(down, d8, copy + i);
        n = hn::Add(n, hn::Add(at(above + i), hn::PromoteTo(d16, down)));
    }
    const auto x = hn::Add(hn::Add(n, n), hn::Set(d16, s));
    const auto q = hn::ShiftRightSame(hn::MulHigh(x, hn::Set(d16, division.multiplier)), division.shift);
    hn::StoreU(hn::TruncateTo(d8, q), d8, out + i);
}

template <bool kThreeLine, bool kCopy = false>
void SmoothBytesIn(uint8_t* HWY_RESTRICT out, const uint8_t* cur, const uint8_t* above, const uint8_t* below,
                   uint8_t* HWY_RESTRICT copy, size_t begin, size_t end, uint32_t w) {
    const hn::ScalableTag<uint16_t> d16;
    const size_t lanes = hn::Lanes(d16);
    const auto s = static_cast<uint16_t>(w + (kThreeLine ? 4 : 2));
    const ByteDivision division = ByteDivisionFor(s);
    const auto weight = static_cast<uint16_t>(w);
    size_t i = begin;
    for (; i + lanes <= end; i += lanes) {
        ByteMeans<kThreeLine, kCopy>(d16, out, cur, above, below, copy, i, weight, s, division);
    }
    const hn::CappedTag<uint16_t, 1> one;
    for (; i < end; ++i) ByteMeans<kThreeLine, kCopy>(one, out, cur, above, below, copy, i, weight, s, division);
}

void SmoothBytes(uint8_t* HWY_RESTRICT out, const uint8_t* cur, const uint8_t* above, const uint8_t* below,
                 uint8_t* HWY_RESTRICT below_copy, size_t begin, size_t end, uint32_t w) {
    if (above == nullptr) {
        SmoothBytesIn<false>(out, cur, above, below, nullptr, begin, end, w);
    } else if (below_copy != nullptr) {
        SmoothBytesIn<true, true>(out, cur, above, below, below_copy, begin, end, w);
    } else {
        SmoothBytesIn<true>(out, cur, above, below, nullptr, begin, end, w);
    }
}

// 16-bit samples: n / s rounded half up is the floor of y / 4s with the odd
// y = 4n + 2s + 1, which stays below 2^23 and so is exact in single
// precision. y / 4s is never closer than 1 / 4s (at least 1 / 76) to an
// integer, and y times the rounded reciprocal of 4s, a quotient below 2^16,
// is off by less than 2^16 x 2^-23 = 1 / 128. Adding 2^23 - 1/2 therefore
// rounds it to its floor, which then stands in the low mantissa bits.
template <bool kThreeLine, bool kCopy, class D32>
HWY_INLINE void WordMeans(D32 d32, uint16_t* HWY_RESTRICT out, const uint16_t* cur, const uint16_t* above,
                          const uint16_t* below, uint16_t* HWY_RESTRICT copy, size_t i, uint32_t w, uint32_t s,
                          float reciprocal) {
    const hn::Rebind<uint16_t, D32> d16;
    const hn::Rebind<int32_t, D32> di;
    const hn::Rebind<float, D32> df;
    auto at = [&](const uint16_t* p) { return hn::PromoteTo(d32, hn::LoadU(d16, p)); };
    auto n = hn::Add(hn::Mul(at(cur + i), hn::Set(d32, w)), hn::Add(at(cur + i - 1), at(cur + i + 1)));
    if constexpr (kThreeLine) {
        const auto down = hn::LoadU(d16, below + i);
        if constexpr (kCopy) hn::StoreU(down, d16, copy + i);
        n = hn::Add(n, hn::Add(at(above + i), hn::PromoteTo(d32, down)));
    }
    const auto y = hn::Add(hn::ShiftLeft<2>(n), hn::Set(d32, 2 * s + 1));
    const auto q = hn::Mul(hn::ConvertTo(df, hn::BitCast(di, y)), hn::Set(df, reciprocal));
    const auto floorInMantissa = hn::Add(q, hn::Set(df, 8388607.5f));
    hn::StoreU(hn::TruncateTo(d16, hn::BitCast(d32, floorInMantissa)), d16, out + i);
}

#if HWY_TARGET != HWY_SCALAR
// The same means for a whole vector of 16-bit samples without widening
// shuffles: each 32-bit lane holds an even sample (low half) and the odd one
// after it. The centre and the left neighbour of a sample are one pair of
// the line read one sample earlier or as it stands, weighted (1, w) by a
// 16 x 16-bit multiply-add; that multiply is signed, so the samples go in
// less 32768 (the top bit flipped) and the weights' 32768 (1 + w) comes
// back in the bias. The right neighbour and the lines above and below are
// halves of pairs. The two halves' results are then put back side by side.
template <bool kThreeLine, bool kCopy, class D16>
HWY_INLINE void WordPairMeans(D16 d16, uint16_t* HWY_RESTRICT out, const uint16_t* cur, const uint16_t* above,
                              const uint16_t* below, uint16_t* HWY_RESTRICT copy, size_t i, uint32_t w, uint32_t s,
                              float reciprocal) {
    const hn::Repartition<uint32_t, D16> d32;
    const hn::Repartition<int32_t, D16> di32;
    const hn::Repartition<int16_t, D16> di16;
    const hn::Repartition<float, D16> df;
    const auto flip = hn::Set(d16, 0x8000);
    const auto oneThenW = hn::BitCast(di16, hn::Set(d32, (w << 16) | 1u));
    const auto lowHalf = hn::Set(d32, 0xFFFF);
    auto pairs = [&](const uint16_t* p) { return hn::BitCast(d32, hn::LoadU(d16, p)); };
    const auto centre = pairs(cur + i);
    auto evenRest = hn::ShiftRight<16>(centre);             // right neighbour of each even sample
    auto oddRest = hn::ShiftRight<16>(pairs(cur + i + 1));  // and of each odd one
    if constexpr (kThreeLine) {
        const auto up = pairs(above + i), down = pairs(below + i);
        if constexpr (kCopy) hn::StoreU(hn::BitCast(d16, down), d16, copy + i);
        evenRest = hn::Add(evenRest, hn::Add(hn::And(up, lowHalf), hn::And(down, lowHalf)));
        oddRest = hn::Add(oddRest, hn::Add(hn::ShiftRight<16>(up), hn::ShiftRight<16>(down)));
    }
    auto weighted = [&](const uint16_t* p, hn::Vec<decltype(d32)> rest) {
        auto unused = hn::Zero(di32);
        const auto flipped = hn::BitCast(di16, hn::Xor(hn::LoadU(d16, p), flip));
        const auto sum = hn::ReorderWidenMulAccumulate(di32, flipped, oneThenW, hn::BitCast(di32, rest), unused);
        return hn::RearrangeToOddPlusEven(sum, unused);
    };
    const auto bias = hn::Set(di32, static_cast<int32_t>(4 * 32768 * (1 + w) + 2 * s + 1));
    auto quotient = [&](hn::Vec<decltype(di32)> n) {
        const auto y = hn::Add(hn::ShiftLeft<2>(n), bias);
        return hn::BitCast(d32, hn::MulAdd(hn::ConvertTo(df, y), hn::Set(df, reciprocal), hn::Set(df, 8388607.5f)));
    };
    const auto even = quotient(weighted(cur + i - 1, evenRest));
    const auto odd = quotient(weighted(cur + i, oddRest));
    hn::StoreU(hn::BitCast(d16, hn::Or(hn::And(even, lowHalf), hn::ShiftLeft<16>(odd))), d16, out + i);
}
#endif

template <bool kThreeLine, bool kCopy = false>
void SmoothWordsIn(uint16_t* HWY_RESTRICT out, const uint16_t* cur, const uint16_t* above, const uint16_t* below,
                   uint16_t* HWY_RESTRICT copy, size_t begin, size_t end, uint32_t w) {
    const uint32_t s = w + (kThreeLine ? 4 : 2);
    const float reciprocal = 1.0f / static_cast<float>(4 * s);
    size_t i = begin;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> d16;
    for (; i + hn::Lanes(d16) <= end; i += hn::Lanes(d16)) {
        WordPairMeans<kThreeLine, kCopy>(d16, out, cur, above, below, copy, i, w, s, reciprocal);
    }
#endif
    const hn::ScalableTag<uint32_t> d32;
    const size_t lanes = hn::Lanes(d32);
    for (; i + lanes <= end; i += lanes) {
        WordMeans<kThreeLine, kCopy>(d32, out, cur, above, below, copy, i, w, s, reciprocal);
    }
    const hn::CappedTag<uint32_t, 1> one;
    for (; i < end; ++i) WordMeans<kThreeLine, kCopy>(one, out, cur, above, below, copy, i, w, s, reciprocal);
}

void SmoothWords(uint16_t* HWY_RESTRICT out, const uint16_t* cur, const uint16_t* above, const uint16_t* below,
                 uint16_t* HWY_RESTRICT below_copy, size_t begin, size_t end, uint32_t w) {
    if (above == nullptr) {
        SmoothWordsIn<false>(out, cur, above, below, nullptr, begin, end, w);
    } else if (below_copy != nullptr) {
        SmoothWordsIn<true, true>(out, cur, above, below, below_copy, begin, end, w);
    } else {
        SmoothWordsIn<true>(out, cur, above, below, nullptr, begin, end, w);
    }
}

void InterleaveBytes(uint8_t* HWY_RESTRICT dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                     size_t count) {
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::StoreInterleaved3(hn::LoadU(d, red + i), hn::LoadU(d, green + i), hn::LoadU(d, blue + i), d, dst + 3 * i);
    }
    for (; i < count; ++i) {
        dst[3 * i] = red[i];
        dst[3 * i + 1] = green[i];
        dst[3 * i + 2] = blue[i];
    }
}

// The planes are read as bytes (they may sit at odd addresses) and taken
// as little-endian 16-bit lanes.
template <class D>
HWY_INLINE hn::Vec<D> LoadWords(D d, const uint8_t* p) {
#if HWY_TARGET == HWY_SCALAR
    uint16_t v;
    hwy::CopyBytes<2>(p, &v);
    return hn::Set(d, v);
#else
    return hn::BitCast(d, hn::LoadU(hn::Repartition<uint8_t, D>(), p));
#endif
}

template <class D>
HWY_INLINE void WordPixels(D d, uint16_t* HWY_RESTRICT dst, const uint8_t* red, const uint8_t* green,
                           const uint8_t* blue, size_t i, uint16_t floor) {
    auto at = [&](const uint8_t* plane) {
        auto v = LoadWords(d, plane + 2 * i);
        if (floor != 0) v = hn::Sub(hn::Max(v, hn::Set(d, static_cast<uint16_t>(floor + 512))), hn::Set(d, 512));
        return v;
    };
    hn::StoreInterleaved3(at(red), at(green), at(blue), d, dst + 3 * i);
}

void InterleaveWords(uint8_t* HWY_RESTRICT dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                     size_t count, uint16_t floor) {
    auto* out = reinterpret_cast<uint16_t*>(dst);
    const hn::ScalableTag<uint16_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) WordPixels(d, out, red, green, blue, i, floor);
    const hn::CappedTag<uint16_t, 1> one;
    for (; i < count; ++i) WordPixels(one, out, red, green, blue, i, floor);
}

// Black offset and gamma tables, one pixel at a time: where gathers are not
// native, and for the pixels after the last whole vector.
inline void GammaPixelRange(uint8_t* dst, const uint8_t* const planes[3], size_t begin, size_t end, size_t count,
                            uint16_t floor, const uint16_t* const tables[3], bool mirror) {
    const uint32_t threshold = floor != 0 ? floor + 512u : 0u;
    for (size_t p = begin; p < end; ++p) {
        uint8_t* pixel = dst + 6 * (mirror ? count - 1 - p : p);
        for (int ch = 0; ch < 3; ++ch) {
            uint16_t v;
            hwy::CopyBytes<2>(planes[ch] + 2 * p, &v);
            if (floor != 0) v = static_cast<uint16_t>((v > threshold ? v : threshold) - 512);
            hwy::CopyBytes<2>(&tables[ch][v], pixel + 2 * ch);
        }
    }
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// The table look-ups as 32-bit gathers at the sample's byte offset, whose
// low half is the entry. A film sample after the black offset is at most
// 65535 - 512, so the entry after it is still in the table; a document
// sample may be 65535, whose entry is read together with the one before it,
// so that nothing past the table is touched.
template <bool kFloored, class D32>
HWY_INLINE hn::Vec<hn::Rebind<uint16_t, D32>> GammaLevels(D32 d32, const uint8_t* plane, size_t i, uint32_t threshold,
                                                          const uint16_t* table) {
    const hn::Rebind<uint16_t, D32> d16;
    const hn::Rebind<int32_t, D32> di;
    const auto* entries = reinterpret_cast<const uint32_t*>(table);
    auto v = hn::PromoteTo(d32, LoadWords(d16, plane + 2 * i));
    if constexpr (kFloored) {
        v = hn::Sub(hn::Max(v, hn::Set(d32, threshold)), hn::Set(d32, 512));
        return hn::TruncateTo(d16, hn::GatherOffset(d32, entries, hn::BitCast(di, hn::ShiftLeft<1>(v))));
    } else {
        const auto last = hn::Eq(v, hn::Set(d32, 65535));
        const auto offset = hn::BitCast(di, hn::ShiftLeft<1>(hn::Min(v, hn::Set(d32, 65534))));
        const auto pair = hn::GatherOffset(d32, entries, offset);
        return hn::TruncateTo(d16, hn::IfThenElse(last, hn::ShiftRight<16>(pair), pair));
    }
}

template <bool kFloored, bool kMirror>
size_t GammaVectors(uint16_t* HWY_RESTRICT out, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                    size_t count, uint32_t threshold, const uint16_t* const tables[3]) {
    const hn::ScalableTag<uint32_t> d32;
    const hn::Rebind<uint16_t, decltype(d32)> d16;
    const size_t lanes = hn::Lanes(d32);
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        auto r = GammaLevels<kFloored>(d32, red, i, threshold, tables[0]);
        auto g = GammaLevels<kFloored>(d32, green, i, threshold, tables[1]);
        auto b = GammaLevels<kFloored>(d32, blue, i, threshold, tables[2]);
        if constexpr (kMirror) {
            hn::StoreInterleaved3(hn::Reverse(d16, r), hn::Reverse(d16, g), hn::Reverse(d16, b), d16,
                                  out + 3 * (count - i - lanes));
        } else {
            hn::StoreInterleaved3(r, g, b, d16, out + 3 * i);
        }
    }
    return i;
}
#endif

void GammaPixels(uint8_t* HWY_RESTRICT dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t count,
                 uint16_t floor, const uint16_t* red_table, const uint16_t* green_table, const uint16_t* blue_table,
                 bool mirror) {
    const uint8_t* const planes[3] = {red, green, blue};
    const uint16_t* const tables[3] = {red_table, green_table, blue_table};
    size_t i = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    const uint32_t threshold = floor != 0 ? floor + 512u : 0u;
    auto* out = reinterpret_cast<uint16_t*>(dst);
    if (floor != 0) {
        i = mirror ? GammaVectors<true, true>(out, red, green, blue, count, threshold, tables)
                   : GammaVectors<true, false>(out, red, green, blue, count, threshold, tables);
    } else {
        i = mirror ? GammaVectors<false, true>(out, red, green, blue, count, threshold, tables)
                   : GammaVectors<false, false>(out, red, green, blue, count, threshold, tables);
    }
#endif
    GammaPixelRange(dst, planes, i, count, count, floor, tables, mirror);
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace zrt::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <hwy/targets.h>

namespace zrt::kernels {

HWY_EXPORT(SmoothBytes);
HWY_EXPORT(SmoothWords);
HWY_EXPORT(InterleaveBytes);
HWY_EXPORT(InterleaveWords);
HWY_EXPORT(GammaPixels);

void SmoothBytes(uint8_t* out, const uint8_t* cur, const uint8_t* above, const uint8_t* below, uint8_t* below_copy,
                 size_t begin, size_t end, uint32_t w) {
    HWY_DYNAMIC_DISPATCH(SmoothBytes)(out, cur, above, below, below_copy, begin, end, w);
}

void SmoothWords(uint16_t* out, const uint16_t* cur, const uint16_t* above, const uint16_t* below, uint16_t* below_copy,
                 size_t begin, size_t end, uint32_t w) {
    HWY_DYNAMIC_DISPATCH(SmoothWords)(out, cur, above, below, below_copy, begin, end, w);
}

void InterleaveBytes(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t count) {
    HWY_DYNAMIC_DISPATCH(InterleaveBytes)(dst, red, green, blue, count);
}

void InterleaveWords(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t count,
                     uint16_t floor) {
    HWY_DYNAMIC_DISPATCH(InterleaveWords)(dst, red, green, blue, count, floor);
}

void GammaPixels(uint8_t* dst, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t count,
                 uint16_t floor, const uint16_t* const tables[3], bool mirror) {
    HWY_DYNAMIC_DISPATCH(GammaPixels)(dst, red, green, blue, count, floor, tables[0], tables[1], tables[2], mirror);
}

void ForEachInstructionSet(const std::function<void(const char* name)>& body) {
#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
    body(hwy::TargetName(HWY_STATIC_TARGET));
#else
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        body(hwy::TargetName(target));
    }
    hwy::SetSupportedTargetsForTest(0);
#endif
}

}  // namespace zrt::kernels
#endif  // HWY_ONCE
