#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/pipeline/line_filter.h"
#include "engine/pipeline/line_kernels.h"
#include "tests/pipeline/reference_filter.h"

namespace zrt {
namespace {

TEST(LineFilter, ThreeLineScanSmoothsOnlyTheMiddleLine) {
    LineFilter filter(5, 0, 3, 8, 0x14);
    Line a{10, 20, 30, 40, 50}, b{0, 100, 0, 100, 0}, c{1, 2, 3, 4, 5}, out(5);
    filter.push(a.data());
    filter.push(b.data());  // the first output line is `a` as taken
    filter.push(c.data());
    filter.emit(out.data());
    // (4 x centre + above + below + left + right) / 8, rounded half up.
    EXPECT_EQ(out, (Line{0, 53, 29, 56, 0}));
    Line zero(5, 0);
    filter.push(zero.data());
    filter.emit(out.data());  // the last line is not smoothed
    EXPECT_EQ(out, c);
}

TEST(LineFilter, OneLineModeSmoothsAlongTheLine) {
    LineFilter filter(5, 0, 1, 8, 0x01);
    Line line{0, 9, 0, 9, 0}, out(5);
    filter.push(line.data());
    filter.emit(out.data());
    EXPECT_EQ(out, (Line{0, 3, 6, 3, 0}));
}

TEST(LineFilter, PadSamplesAndPlaneEdgesStayAsTheyAre) {
    // Three planes of 4 valid and 2 pad bytes: only samples 1 and 2 of each
    // plane are smoothed.
    LineFilter filter(18, 6, 1, 24, 0x01);
    Line line(18, 90), out(18);
    for (int p = 0; p < 3; ++p) line[p * 6 + 1] = 0;
    filter.push(line.data());
    filter.emit(out.data());
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out[p * 6 + 0], 90);
        EXPECT_EQ(out[p * 6 + 1], 60);  // (0 + 90 + 90) / 3
        EXPECT_EQ(out[p * 6 + 2], 60);  // (90 + 0 + 90) / 3
        EXPECT_EQ(out[p * 6 + 3], 90);
        EXPECT_EQ(out[p * 6 + 4], 90);
        EXPECT_EQ(out[p * 6 + 5], 90);
    }
}

struct FilterCase {
    uint8_t kind;
    uint8_t strength;
    uint32_t length;
    uint32_t extra;
};

// Whole scans of random lines, in the order the line assembly drives the
// filter, must match the double-precision filter sample for sample, with
// every instruction set the kernels use here: short planes that end before
// a whole vector, odd lengths that leave a remainder, and 600 dpi lines.
// Each scan runs three ways: every line copied into the filter, and the
// lines after the first two read where they lie (as in the scan's ring),
// at an even and at an odd address.
TEST(LineFilter, MatchesTheDoublePrecisionFilterOverWholeScans) {
    const FilterCase cases[] = {
        {8, 0x14, 64, 0},         {8, 0x01, 61, 3},        {24, 0x14, 96, 6},     {24, 0x1F, 99, 0},
        {24, 0x01, 90, 9},        {48, 0x13, 192, 12},     {64, 0x16, 256, 16},   {64, 0x06, 256, 0},
        {16, 0x14, 64, 0},        {24, 0x10, 48, 0},       {8, 0x14, 5105, 17},   {8, 0x01, 40849, 16},
        {24, 0x14, 15360, 48},    {24, 0x01, 3 * 1237, 3}, {48, 0x16, 30720, 96}, {48, 0x1F, 6 * 1001, 0},
        {64, 0x16, 8 * 2557, 64}, {64, 0x01, 8 * 301, 8},
    };
    enum class Arrival { Pushed, InPlace, InPlaceOdd };
    std::mt19937 random(5617);
    kernels::ForEachInstructionSet([&](const char* instructionSet) {
        for (const auto& c : cases) {
            for (Arrival arrival : {Arrival::Pushed, Arrival::InPlace, Arrival::InPlaceOdd}) {
                SCOPED_TRACE(::testing::Message()
                             << instructionSet << ": kind " << int(c.kind) << " strength " << int(c.strength)
                             << " length " << c.length << " arrival " << int(arrival));
                const uint32_t count = 7;
                LineFilter filter(c.length, c.extra, count, c.kind, c.strength);
                ReferenceFilter reference(c.length, c.extra, count, c.kind, c.strength);
                std::vector<Line> raw(count, Line(c.length));
                for (auto& line : raw)
                    for (auto& b : line) b = static_cast<uint8_t>(random());
                Line landed(c.length + 1);  // where a line read in place lies
                Line out(c.length);
                auto emitNext = [&](const Line& line) {
                    reference.push(line);
                    if (arrival == Arrival::Pushed) {
                        filter.push(line.data());
                        filter.emit(out.data());
                        return;
                    }
                    uint8_t* at = landed.data() + (arrival == Arrival::InPlaceOdd ? 1 : 0);
                    std::copy(line.begin(), line.end(), at);
                    const uint8_t* produced = filter.emitLineFrom(at);
                    std::fill(landed.begin(), landed.end(), uint8_t{0xA5});  // gone once read
                    std::copy(produced, produced + c.length, out.begin());
                };
                uint32_t next = 0;
                for (uint32_t produced = 0; produced < count; ++produced) {
                    if (!filter.threeLine()) {
                        emitNext(raw[next++]);
                        ASSERT_EQ(out, reference.emit());
                    } else if (produced == 0) {
                        filter.push(raw[0].data());
                        filter.push(raw[1].data());
                        reference.push(raw[0]);
                        reference.push(raw[1]);
                        next = 2;
                    } else if (produced == count - 1) {
                        emitNext(Line(c.length, 0));
                        ASSERT_EQ(out, reference.emit());
                    } else {
                        emitNext(raw[next++]);
                        ASSERT_EQ(out, reference.emit());
                    }
                }
            }
        }
    });
}

// Every byte numerator, and the largest 16-bit ones, at every centre
// weight: lines of all 255 (or 65535) beside lines counting through every
// value give each weighted sum the division meets.
TEST(LineFilter, RoundsHalfUpLikeTheDoubleFormulaAtEveryWeight) {
    kernels::ForEachInstructionSet([&](const char* instructionSet) {
        for (uint8_t kind : {uint8_t{8}, uint8_t{48}}) {
            for (uint8_t w = 1; w <= 15; ++w) {
                for (uint8_t mode : {uint8_t{0x00}, uint8_t{0x10}}) {
                    const auto strength = static_cast<uint8_t>(mode | w);
                    SCOPED_TRACE(::testing::Message()
                                 << instructionSet << ": kind " << int(kind) << " strength " << int(strength));
                    const bool wide = kind == 48;
                    const uint32_t samples = wide ? 3 * 700 : 1024;
                    const uint32_t length = samples * (wide ? 2 : 1);
                    Line a(length), b(length), c(length), out(length);
                    for (uint32_t i = 0; i < samples; ++i) {
                        const uint32_t top = wide ? 65535 : 255;
                        auto put = [&](Line& l, uint32_t v) { std::memcpy(&l[i * (wide ? 2 : 1)], &v, wide ? 2 : 1); };
                        put(a, top);
                        put(b, (i % 2) ? top - i % 256 : i % (top + 1));
                        put(c, (i * 7) % (top + 1));
                    }
                    LineFilter filter(length, 0, 3, kind, strength);
                    ReferenceFilter reference(length, 0, 3, kind, strength);
                    for (const Line* l : {&a, &b, &c}) {
                        if (!filter.threeLine() && l != &a) break;
                        filter.push(l->data());
                        reference.push(*l);
                    }
                    filter.emit(out.data());
                    ASSERT_EQ(out, reference.emit());
                }
            }
        }
    });
}

// Every numerator the 16-bit kinds can produce is divided exactly.
TEST(LineFilter, RoundsHalfUpLikeTheDoubleFormulaAtExtremes) {
    for (uint8_t strength : {uint8_t{0x1F}, uint8_t{0x0F}}) {
        LineFilter filter(16, 0, 3, 48, strength);
        Line a(16), b(16), c(16), out(16);
        for (int i = 0; i < 8; ++i) {
            uint16_t va = 65535, vb = static_cast<uint16_t>(65535 - i), vc = static_cast<uint16_t>(i * 9000);
            std::memcpy(&a[2 * i], &va, 2);
            std::memcpy(&b[2 * i], &vb, 2);
            std::memcpy(&c[2 * i], &vc, 2);
        }
        ReferenceFilter reference(16, 0, 3, 48, strength);
        filter.push(a.data());
        reference.push(a);
        if (filter.threeLine()) {
            filter.push(b.data());
            reference.push(b);
            filter.push(c.data());
            reference.push(c);
        }
        filter.emit(out.data());
        EXPECT_EQ(out, reference.emit());
    }
}

}  // namespace
}  // namespace zrt
