/*
 * Checks the steps that turn raw scanner lines into delivered pixels, then the whole path through
 * AssembleLine and ReadScan. The kernel tests call RemoveBlackOffset, InterleavePlanes and
 * BlendLine directly on hand-made bytes and 16-bit words. The fixture tests set a scan shape with
 * startShape and push raw lines into the engine's ring with feed. They then pull output lines,
 * sometimes changing engine fields (gamma slots, line counts, the reader thread) between calls to
 * reach a case. ReferenceLine, fed through ReferenceFilter, checks the assembly byte for byte with
 * every instruction set the kernels pick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "engine/pipeline/infrared_file.h"
#include "engine/pipeline/line_kernels.h"
#include "tests/pipeline/pipeline_fixture.h"
#include "tests/pipeline/reference_filter.h"

namespace zrt::test {
namespace {

// The table pins the rule: a sample is raised to a floor, then lowered by 512. The floor is 640
// without the film option and 768 with it. So 700 gives 188, 641 gives 129 and 600 gives 128; with
// option 1, 1000 gives 488 and 65535 gives 65023.
TEST(BlackOffset, FilmSamplesLoseTheirFloor) {
    struct Case {
        uint16_t in;
        uint8_t filmOption;
        uint16_t out;
    } cases[] = {
        {600, 0, 128}, {700, 0, 188},  {640, 0, 128}, {641, 0, 129}, {0, 0, 128},
        {600, 1, 256}, {1000, 1, 488}, {768, 1, 256}, {769, 1, 257}, {65535, 1, 65023},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoveBlackOffset(c.in, c.filmOption), c.out) << c.in << " option " << int(c.filmOption);
    }
}

TEST(InterleavePlanes, PlanesBecomePixels) {
    ScanConfig c;
    c.Source = LightSource::Document;
    c.Depth = 24;
    c.Channels = 3;
    Bytes out(6);
    Bytes planar{1, 2, 10, 20, 100, 200};
    // Three planes of two pixels each (red, green, blue) come out pixel by pixel.
    InterleavePlanes(c, out.data(), planar.data(), 6);
    EXPECT_EQ(out, (Bytes{1, 10, 100, 2, 20, 200}));

    // A film line with its infrared plane: three samples a pixel come out,
    // 16-bit ones without the black offset.
    c.Source = LightSource::FilmInfrared;
    c.Depth = 48;
    c.Channels = 4;
    c.FilmOption = 1;
    Bytes film = Words({600, 1000, 2000, 3000, 769, 800, 7, 9});
    Bytes pixels(12);
    // The planes are red {600, 1000}, green {2000, 3000}, blue {769, 800} and infrared {7, 9}. The
    // infrared plane is dropped and each sample takes the option-1 floor, so 769 becomes 257.
    // Pixel order is kept here, unlike on AssembleLine's film path.
    InterleavePlanes(c, pixels.data(), film.data(), 16);
    EXPECT_EQ(pixels, Words({256, 1488, 257, 488, 2488, 288}));
}

TEST(BlendLine, WeighsTheKeptLineDownOverTenLines) {
    Bytes kept = Words({1000, 0, 65535, 1, 2, 3});
    // Each output sample is kept × (w − 1)/10 plus new × (11 − w)/10, truncated. At w = 10 the
    // first sample is 1000 × 0.9 + 2000 × 0.1 = 1100; at w = 1 the new line passes unchanged. The
    // line is rebuilt each round because BlendLine writes into it.
    for (uint32_t w = 10; w >= 1; --w) {
        Bytes line = Words({2000, 65535, 0, 4, 5, 6});
        BlendLine(line.data(), kept.data(), 12, w, true);
        for (size_t i = 0; i < 6; ++i) {
            long double exact =
                WordAt(kept, i) * (w - 1) * 0.1L + (10 - w + 1) * WordAt(Words({2000, 65535, 0, 4, 5, 6}), i) * 0.1L;
            EXPECT_EQ(WordAt(line, i), static_cast<uint16_t>(std::trunc(exact))) << "w " << w << " sample " << i;
        }
        if (w == 10) {
            EXPECT_EQ(WordAt(line, 0), 1100);
        }
        if (w == 1) {
            EXPECT_EQ(WordAt(line, 0), 2000);
        }
    }
    // With false the same weights apply to single bytes: 100 × 0.9 + 200 × 0.1 = 110 and 250 × 0.9
    // + 10 × 0.1 = 226.
    Bytes narrow{200, 10}, narrowKept{100, 250};
    BlendLine(narrow.data(), narrowKept.data(), 2, 10, false);
    EXPECT_EQ(narrow, (Bytes{110, 226}));
}

using AssembleLineTest = PipelineTest;

TEST_F(AssembleLineTest, FilteredThreeLineScan) {
    startShape({.depth = 8, .channels = 1, .rawLineBytes = 5, .lines = 3});
    feed({10, 20, 30, 40, 50});
    feed({0, 100, 0, 100, 0});
    feed({1, 2, 3, 4, 5});
    Bytes out(5);
    // The first line of a three-line filtered scan comes out as taken. By then the filter has
    // already pulled the second line, so only the third is left in the ring.
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    EXPECT_EQ(out, (Bytes{10, 20, 30, 40, 50}));
    EXPECT_EQ(engine->progress.RawLinesLeft, 2u);
    EXPECT_EQ(engine->scan.Ring->used(), 5u);  // the line below is already taken
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    // The middle line is smoothed with its neighbours while the edge samples stay. Sample 1 is (4
    // × 100 + 20 + 2 + 0 + 0) / 8 = 52.75, giving 53; sample 3 is 444 / 8 = 55.5, rounded up to
    // 56.
    EXPECT_EQ(out, (Bytes{0, 53, 29, 56, 0}));
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    // The last line has no line below it and passes unfiltered.
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(engine->progress.RawLinesLeft, 0u);
}

TEST_F(AssembleLineTest, OneLineFilteredScanDoesNotWaitForALineBelow) {
    startShape({.depth = 8, .channels = 1, .rawLineBytes = 4, .lines = 1});
    feed({9, 8, 7, 6});
    Bytes out(4);
    // The only line must be returned without waiting for a raw line below it that will never come.
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    EXPECT_EQ(out, (Bytes{9, 8, 7, 6}));
}

TEST_F(AssembleLineTest, DocumentLineDropsPadSamplesAndAppliesGamma) {
    startShape({.depth = 48, .channels = 3, .rawLineBytes = 12, .rawLineExtra = 6, .lines = 1});
    // Each plane holds two samples and one pad sample (6 extra bytes over three planes), so the
    // 0xEEEE words must not appear in the output.
    feed(Words({1, 2, 0xEEEE, 3, 4, 0xEEEE, 5, 6, 0xEEEE}));
    Bytes out(12);
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    EXPECT_EQ(out, Words({1, 3, 5, 2, 4, 6}));  // identity gamma: interleaved input

    // Setting the count back lets a second line through the same engine. The identity tables with
    // one changed entry show that the blue sample 6 goes through slot 2.
    engine->progress.RawLinesLeft = 1;
    for (auto& slot : engine->gamma.slot) {
        slot.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) slot[v] = static_cast<uint16_t>(v);
    }
    engine->gamma.slot[2][6] = 60000;
    feed(Words({1, 2, 0, 3, 4, 0, 5, 6, 0}));
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    EXPECT_EQ(out, Words({1, 3, 5, 2, 4, 60000}));
}

TEST_F(AssembleLineTest, FilmLineIsMirroredAndItsInfraredPlaneStored) {
    // Mode 0 opens the infrared file the film line's fourth plane is written to; without it the
    // line fails, as the next test shows.
    ASSERT_EQ(OpenInfraredFile(*engine, 0), 1);
    // Source 12 is even, which ReferenceLine below treats as mirrored: 48-bit pixels of such
    // sources come out in reverse order.
    startShape({.source = 12, .depth = 48, .channels = 4, .filmOption = 1, .rawLineBytes = 16, .lines = 1});
    feed(Words({600, 1000, 2000, 3000, 769, 800, 0x1234, 0xABCD}));
    Bytes out(12);
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    // Pixel 2 (1000, 3000, 800) comes first, each sample lowered to its value minus 512.
    EXPECT_EQ(out, Words({488, 2488, 288, 256, 1488, 257}));
    // Closing flushes the stream so the read below sees the stored words. They keep their raw
    // values and order: no offset removed, no mirroring.
    engine->scan.IRFile.close();
    std::ifstream in(InfraredFilePath(), std::ios::binary);
    Bytes stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(stored, Words({0x1234, 0xABCD}));
}

TEST_F(AssembleLineTest, InfraredPlaneThatCannotBeStoredFailsTheLine) {
    startShape({.source = 12, .depth = 48, .channels = 4, .filmOption = 1, .rawLineBytes = 16, .lines = 1});
    feed(Bytes(16, 0));
    Bytes out(12);
    // No infrared file was opened, so the infrared plane cannot be stored and the line fails.
    EXPECT_FALSE(AssembleLine(*engine, out.data()));
}

TEST_F(AssembleLineTest, GreyFromColourDeliversTheGreenPlane) {
    startShape({.depth = 24,
                .channels = 3,
                .xRes = 150,
                .rawLineBytes = 9,
                .rawLineExtra = 3,
                .lines = 1,
                .greyFromColour = 1});
    // Each plane holds three samples and one pad byte. Only the green plane's valid bytes are
    // delivered, so LineBytes is one plane's worth.
    feed({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0});
    EXPECT_EQ(engine->request.LineBytes, 3u);
    Bytes out(3);
    ASSERT_TRUE(AssembleLine(*engine, out.data()));
    EXPECT_EQ(out, (Bytes{4, 5, 6}));
}

TEST_F(AssembleLineTest, ReplayReadsTheStoredInfraredBackMirrored) {
    {
        std::ofstream file(InfraredFilePath(), std::ios::binary | std::ios::trunc);
        Bytes samples = Words({0x1234, 0x5678, 0x9ABC});
        file.write(reinterpret_cast<const char*>(samples.data()), 6);
    }
    engine->config.Source = LightSource::InfraredReplay;
    engine->request.Accepted = true;
    engine->request.LineBytes = 3;
    // Mode 1 opens the stored file that ReadScan reads from under the replay source.
    ASSERT_EQ(OpenInfraredFile(*engine, 1), 1);
    Bytes out(3);
    EXPECT_EQ(ReadScan(*engine, out.data(), 3), status::Ok);
    // Each 16-bit sample gives its high byte, last sample first: 0x9ABC, 0x5678 and 0x1234 become
    // 0x9A, 0x56 and 0x12.
    EXPECT_EQ(out, (Bytes{0x9A, 0x56, 0x12}));
    EXPECT_EQ(ReadScan(*engine, out.data(), 3), status::ShadingPrepareFailed);  // nothing left
}

// The line processing as written down, one sample at a time, after the
// reference filter: the pad samples dropped, the planes interleaved (16-bit
// samples of film lose the black offset), 48-bit samples through the gamma
// tables and film pixels reversed, or the green plane alone.
struct AssemblyCase {
    ScanShape shape;
    uint32_t pixels;
    uint32_t padPerPlane;  // samples
    bool gamma;
    size_t dstOffset;  // the caller's buffer may start at an odd address
};

// The raw line is laid out as channels planes of (pixels + padPerPlane) samples. At most three
// planes are used, so a fourth, infrared plane never reaches the output. The 8-bit and 24-bit path
// copies bytes with no offset, gamma or mirroring.
Bytes ReferenceLine(const AssemblyCase& c, const Line& raw, const std::vector<uint16_t> tables[3]) {
    const ScanShape& s = c.shape;
    const bool wide = s.depth != 8 && s.depth != 24;
    const size_t sample = wide ? 2 : 1;
    const size_t valid = c.pixels * sample, full = (c.pixels + c.padPerPlane) * sample;
    const uint32_t k = s.channels < 3 ? s.channels : 3;
    // The green plane is the second one, starting one full plane (valid plus pad) into the line.
    if (s.greyFromColour) return Bytes(raw.begin() + full, raw.begin() + full + valid);
    Bytes out(k * valid);
    for (uint32_t i = 0; i < c.pixels; ++i) {
        for (uint32_t j = 0; j < k; ++j) {
            if (!wide) {
                out[i * k + j] = raw[j * full + i];
                continue;
            }
            uint16_t v;
            std::memcpy(&v, &raw[j * full + 2 * i], 2);
            if (s.source != 1) v = RemoveBlackOffset(v, s.filmOption);
            if (s.depth == 48 && c.gamma) v = tables[j][v];
            // With 1001 pixels, mirrored input pixel 0 lands at output pixel 1000.
            const uint32_t pixel = (s.depth == 48 && (s.source & 1) == 0) ? c.pixels - 1 - i : i;
            std::memcpy(&out[2 * (pixel * k + j)], &v, 2);
        }
    }
    return out;
}

// Whole scans through AssembleLine with every instruction set the kernels
// use here equal the reference byte for byte: filtered in three lines and
// in one, unfiltered, 8 to 48 bits, document and film, with and without
// gamma tables, odd widths and pad samples, and output at odd addresses.
TEST_F(AssembleLineTest, EveryInstructionSetEqualsTheReference) {
    // Widths such as 5105, 333 and 1283 leave remainders that no whole vector covers, and
    // dstOffset 1 puts the output at an odd address.
    const AssemblyCase cases[] = {
        {{.depth = 8, .channels = 1, .xRes = 600}, 5105, 16, false, 0},
        {{.depth = 8, .channels = 1, .xRes = 4800}, 1003, 0, false, 1},
        {{.depth = 24, .channels = 3, .xRes = 600}, 2047, 16, false, 0},
        {{.depth = 24, .channels = 3, .xRes = 4800}, 333, 3, false, 1},
        {{.depth = 24, .channels = 3, .xRes = 150, .greyFromColour = 1}, 517, 4, false, 0},
        {{.depth = 16, .channels = 1, .xRes = 600}, 1001, 8, false, 1},
        {{.depth = 48, .channels = 3, .xRes = 600}, 1001, 8, true, 0},
        {{.depth = 48, .channels = 3, .xRes = 1200}, 999, 0, true, 1},
        {{.depth = 48, .channels = 3, .xRes = 2400}, 611, 5, false, 0},
        {{.source = 4, .depth = 48, .channels = 3, .useAG = 1, .xRes = 2400}, 777, 8, true, 0},
        {{.source = 4, .depth = 48, .channels = 3, .filmOption = 1, .xRes = 4800}, 1283, 0, true, 1},
        {{.source = 4, .depth = 48, .channels = 3, .xRes = 600}, 263, 2, false, 0},
        {{.source = 4, .depth = 24, .channels = 3, .useAG = 1, .xRes = 1200}, 300, 4, false, 0},
    };
    // Fixed seeds make the random lines and tables the same on every run, so a failure repeats.
    std::mt19937 random(31);
    std::vector<uint16_t> tables[3];
    for (auto& t : tables) {
        t.resize(65536);
        for (auto& v : t) v = static_cast<uint16_t>(random());
    }
    kernels::ForEachInstructionSet([&](const char* instructionSet) {
        for (const AssemblyCase& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << instructionSet << ": depth " << int(c.shape.depth) << " source " << int(c.shape.source)
                         << " at " << c.shape.xRes << " dpi, " << c.pixels << " pixels");
            const bool wide = c.shape.depth != 8 && c.shape.depth != 24;
            const uint32_t sample = wide ? 2 : 1;
            ScanShape shape = c.shape;
            shape.lines = 6;
            shape.rawLineBytes = c.pixels * sample * shape.channels;
            shape.rawLineExtra = c.padPerPlane * sample * shape.channels;
            startShape(shape);
            for (unsigned ch = 0; ch < 3; ++ch) {
                // With an empty slot the engine must skip gamma, as ReferenceLine does when its
                // flag is false.
                engine->gamma.slot[ch] = c.gamma ? tables[ch] : std::vector<uint16_t>();
            }
            const uint32_t length = shape.rawLineBytes + shape.rawLineExtra;
            std::vector<Line> raw(shape.lines, Line(length));
            for (auto& line : raw) {
                for (auto& b : line) b = static_cast<uint8_t>(random());
                // The ends of the 16-bit range, where a table's last entry is read.
                if (wide) std::memset(line.data(), 0xFF, 8);
                feed(line);
            }
            // The reference filter in the order the assembly drives it.
            const FilterChoice f = ChooseFilter(engine->config);
            // Matches when the assembly skips the filter: for sources other than 1, whenever
            // filmOption is set or useAG is 0, and for 48-bit lines of source 1.
            const bool bypass = (shape.source != 1 && (shape.filmOption != 0 || shape.useAG == 0)) ||
                                (shape.source == 1 && shape.depth == 48);
            ReferenceFilter reference(length, shape.rawLineExtra, shape.lines, f.kind, f.strength);
            // A non-zero high nibble in the strength selects three-line mode; for example, 0x14 is
            // three-line and 0x01 is one-line.
            const bool three = (f.strength & 0xF0) != 0;
            uint32_t next = 0;
            Bytes out(OutputLineBytes(*engine) + c.dstOffset);
            for (uint32_t n = 0; n < shape.lines; ++n) {
                Line filtered;
                if (bypass || f.strength == 0) {
                    filtered = raw[n];
                } else if (!three) {
                    reference.push(raw[next++]);
                    filtered = reference.emit();
                } else if (n == 0) {
                    reference.push(raw[0]);
                    reference.push(raw[1]);
                    filtered = raw[0];
                    next = 2;
                } else {
                    // A zero line is pushed under the last output, which has no real line below
                    // it.
                    reference.push(n == shape.lines - 1 ? Line(length, 0) : raw[next++]);
                    filtered = reference.emit();
                }
                ASSERT_TRUE(AssembleLine(*engine, out.data() + c.dstOffset));
                // Only the bytes after dstOffset are compared; with offset 1 the kernels must
                // write correctly at an odd address.
                ASSERT_EQ(Bytes(out.begin() + c.dstOffset, out.end()), ReferenceLine(c, filtered, tables))
                    << "line " << n;
            }
        }
    });
}

using ReadScanTest = PipelineTest;

TEST_F(ReadScanTest, RefusedBeforeAnyAcceptedParameters) {
    Bytes out(16);
    // No parameters were accepted, so there is no scan to read from.
    EXPECT_EQ(ReadScan(*engine, out.data(), 16), status::NoScanActive);
}

TEST_F(ReadScanTest, ByteCountMustBeWholeLines) {
    startShape({.depth = 48, .channels = 3, .rawLineBytes = 12, .lines = 2});
    feed(Bytes(12, 1));
    feed(Bytes(12, 2));
    Bytes out(24);
    // 13 is not a multiple of the 12-byte line, so nothing is taken from the ring. A count of 0
    // counts as whole lines and succeeds.
    EXPECT_EQ(ReadScan(*engine, out.data(), 13), status::ByteCountNotWholeLines);
    EXPECT_EQ(engine->scan.Ring->used(), 24u);  // nothing read
    EXPECT_EQ(ReadScan(*engine, out.data(), 0), status::Ok);
    EXPECT_EQ(ReadScan(*engine, out.data(), 24), status::Ok);
    EXPECT_EQ(out, (Bytes{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(engine->request.LinesLeft, 0u);
}

TEST_F(ReadScanTest, SecondLineFailsAfterTheFirstWasDelivered) {
    startShape({.depth = 48, .channels = 3, .rawLineBytes = 12, .lines = 2});
    feed(Bytes(12, 7));
    Bytes out(24, 0);
    // The reader has ended and the ring holds one line only: the second
    // line fails at once and the scan is ended.
    EXPECT_EQ(ReadScan(*engine, out.data(), 24), status::DeliverLineFailed);
    // The first line still reaches the buffer, yet LinesLeft stays at 2, and the ring and reader
    // thread are released once the scan ends.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), Bytes(12, 7));
    EXPECT_EQ(engine->request.LinesLeft, 2u);
    EXPECT_EQ(engine->scan.Ring, nullptr);
    EXPECT_EQ(engine->progress.ReaderThread, nullptr);
}

TEST_F(ReadScanTest, FailedReaderFailsTheLine) {
    startShape({.depth = 48, .channels = 3, .rawLineBytes = 12, .lines = 1});
    // An exit code of 0 marks the reader as failed, so the line fails instead of waiting.
    engine->progress.ReaderThread->ExitCode = 0;
    Bytes out(12);
    EXPECT_EQ(ReadScan(*engine, out.data(), 12), status::DeliverLineFailed);
}

TEST_F(ReadScanTest, NoReaderFailsAtOnce) {
    startShape({.depth = 48, .channels = 3, .rawLineBytes = 12, .lines = 1});
    // With no reader thread no line can arrive, so the wait returns false at once.
    engine->progress.ReaderThread.reset();
    EXPECT_FALSE(WaitForRawLine(*engine));
}

// A split scan with segments of 20 lines read one line per call: the 11th
// call keeps 10 lines for the blend and delivers the next one 9:1 blended.
TEST_F(ReadScanTest, SplitScanBlendsTheOverlap) {
    startShape({.depth = 48, .channels = 3, .rawLineBytes = 6, .lines = 20});
    // Split with 40 raw lines gives two 20-line segments; 24 fed lines are enough for the first
    // two blended lines.
    engine->progress.Split = 1;
    engine->progress.RawLinesLeft = 40;
    auto value = [](uint32_t raw) { return static_cast<uint16_t>(1000 + 100 * raw); };
    for (uint32_t raw = 1; raw <= 24; ++raw) feed(Words({value(raw), value(raw), value(raw)}));
    Bytes out(6);
    for (uint32_t call = 1; call <= 10; ++call) {
        ASSERT_EQ(ReadScan(*engine, out.data(), 6), status::Ok);
        EXPECT_EQ(WordAt(out, 0), value(call));
    }
    ASSERT_EQ(ReadScan(*engine, out.data(), 6), status::Ok);
    EXPECT_EQ(engine->progress.ReadCalls, 21u);
    EXPECT_EQ(WordAt(out, 0), (value(11) * 9 + value(21)) / 10);
    ASSERT_EQ(ReadScan(*engine, out.data(), 6), status::Ok);
    EXPECT_EQ(WordAt(out, 2), (value(12) * 8 + value(22) * 2) / 10);
    EXPECT_EQ(engine->request.BlendCount, 8);
}

}  // namespace
}  // namespace zrt::test
