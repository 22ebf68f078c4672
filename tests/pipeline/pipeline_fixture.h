// An engine in the middle of a scan without a device: the ring is filled by
// the test, the reader counts as finished, the line counts are set by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/scan_state.h"
#include "engine/core/scanner_engine.h"
#include "engine/pipeline/line_assembly.h"
#include "engine/pipeline/line_filter.h"
#include "engine/pipeline/scan_ring.h"
#include "engine/pipeline/scan_start.h"

namespace zrt::test {

using Bytes = std::vector<uint8_t>;

// Builds an engine that looks mid-scan with no device attached. startShape copies a ScanShape into
// the engine's config and progress, and creates an empty ring. It also creates a line filter sized
// for one raw line plus its extra bytes, marks a reader as finished with exit code 1, and accepts
// a request whose output line size comes from OutputLineBytes. Tests then push raw lines into the
// ring with feed, which fails the test if a put is refused. Words and WordAt pack and read 16-bit
// samples in host byte order, two bytes per word, so WordAt(Words({1, 2}), 1) is 2.
inline Bytes Words(std::initializer_list<uint16_t> words) {
    Bytes out(words.size() * 2);
    size_t i = 0;
    for (uint16_t w : words) {
        std::memcpy(&out[2 * i++], &w, 2);
    }
    return out;
}

inline uint16_t WordAt(const Bytes& b, size_t i) {
    uint16_t v;
    std::memcpy(&v, &b[2 * i], 2);
    return v;
}

// The defaults describe a 24-bit, three-channel scan at 300 dpi of one raw line. rawLineBytes and
// rawLineExtra start at zero, so a test sets them before it feeds anything.
struct ScanShape {
    uint8_t source = 1;
    uint8_t depth = 24;
    uint8_t channels = 3;
    uint8_t filmOption = 0;
    uint8_t useAG = 0;
    uint16_t xRes = 300;
    uint32_t rawLineBytes = 0;
    uint32_t rawLineExtra = 0;
    uint32_t lines = 1;  // raw lines of the scan
    uint32_t greyFromColour = 0;
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override { engine = std::make_unique<ScannerEngine>(); }

    void TearDown() override { engine.reset(); }

    // Order matters here. The filter's kind and strength come from ChooseFilter on the config just
    // written, and OutputLineBytes reads the whole engine, so both run only after config and
    // progress are filled in.
    void startShape(const ScanShape& s) {
        ScanConfig& c = engine->config;
        c.Source = LightSourceFromByte(s.source);
        c.Depth = s.depth;
        c.Channels = s.channels;
        c.FilmOption = s.filmOption;
        c.UseAG = s.useAG;
        c.XRes = s.xRes;
        c.GreyFromColour = s.greyFromColour;
        ScanProgress& p = engine->progress;
        p.RawLineBytes = s.rawLineBytes;
        p.RawLineExtra = s.rawLineExtra;
        p.Lines = s.lines;
        // RawLinesLeft starts equal to Lines, so no raw line counts as consumed yet.
        p.RawLinesLeft = s.lines;
        engine->scan.Ring = std::make_unique<ScanRing>();
        FilterChoice f = ChooseFilter(c);
        engine->scan.Filter =
            std::make_unique<LineFilter>(s.rawLineBytes + s.rawLineExtra, s.rawLineExtra, s.lines, f.kind, f.strength);
        p.ReaderThread = std::make_unique<ReaderHandle>();
        p.ReaderThread->ExitCode = 1;  // finished: everything is in the ring
        engine->request.Accepted = true;
        engine->request.LineBytes = OutputLineBytes(*engine);
        engine->request.LinesLeft = s.lines;
    }

    void feed(const Bytes& rawLine) { ASSERT_EQ(engine->scan.Ring->put(rawLine.data(), rawLine.size()), 0); }

    std::unique_ptr<ScannerEngine> engine;
};

}  // namespace zrt::test
