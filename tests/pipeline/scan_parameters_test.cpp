/*
 * Tests the scan-parameter checks and SetScanParameter. A table of windows probes each document
 * and film limit one unit on either side, and LineBytesOf and LinesLeftOf are checked for
 * truncation. A fixture with FAU position 2, the document lamp and bus speed 2 shows how an
 * accepted record fills the engine's config and request. Document and Film build 300 dpi 24-bit
 * and 600 dpi 48-bit records in units of 1/4800 inch. Later tests check that a refused record
 * replaces only the stored copy, that a present reader blocks changes, and how GetDataStatus
 * derives line time.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/api/export_support.h"
#include "engine/core/shared_state.h"
#include "engine/motion/line_period.h"
#include "engine/pipeline/scan_parameters.h"

namespace zrt {
namespace {

ScanParameters Document(uint16_t x, uint16_t w, uint16_t y, uint16_t h) {
    ScanParameters p{};
    p.XResolution = p.YResolution = 300;
    p.XOrigin = x;
    p.Width = w;
    p.YOrigin = y;
    p.Height = h;
    p.BitDepth = 24;
    return p;
}

ScanParameters Film(uint16_t x, uint16_t w, uint16_t y, uint16_t h, uint16_t dpi = 600) {
    ScanParameters p = Document(x, w, y, h);
    p.XResolution = p.YResolution = dpi;
    p.FilmScan = 1;
    p.BitDepth = 48;
    return p;
}

// fauScanPosition goes straight to CheckScanParameters, and expected is the status the checks must
// return for that record.
struct WindowCase {
    ScanParameters p;
    uint8_t fauScanPosition;
    StatusCode expected;
};

// Document limits: x origin up to 40768, width 64 to 40832, and x plus width at most 40832.
// Likewise y origin up to 56064, height 64 to 56128, and y plus height at most 56128. Film windows
// run from x 4809 with widths up to 6400, and from y 9222 with heights up to 43264 ending by
// 53197.
TEST(ScanParameterChecks, WindowLimitsOfDocumentAndFilmArea) {
    const WindowCase cases[] = {
        {Document(40768, 64, 0, 64), 3, status::Ok},
        {Document(40769, 64, 0, 64), 3, status::FlatbedXOrigin},
        {Document(0, 63, 0, 64), 3, status::FlatbedWidth},
        {Document(0, 40833, 0, 64), 3, status::FlatbedWidth},
        {Document(0, 40832, 0, 64), 3, status::Ok},
        {Document(1, 40832, 0, 64), 3, status::FlatbedXEnd},
        {Document(0, 64, 56064, 64), 3, status::Ok},
        {Document(0, 64, 56065, 64), 3, status::FlatbedYOrigin},
        {Document(0, 64, 0, 63), 3, status::FlatbedHeight},
        {Document(0, 64, 0, 56129), 3, status::FlatbedHeight},
        {Document(0, 64, 0, 56128), 3, status::Ok},
        {Document(0, 64, 1, 56128), 3, status::FlatbedYEnd},
        // Film area at 4809 (position 2) or 9968 (any other position).
        {Film(4809, 6400, 9222, 64), 2, status::Ok},
        {Film(4809, 6400, 9222, 64), 3, status::FilmXOrigin},
        {Film(9968, 6400, 9222, 64), 3, status::Ok},
        {Film(4808, 64, 9222, 64), 2, status::FilmXOrigin},
        {Film(4809 + 6336, 64, 9222, 64), 2, status::Ok},
        {Film(4809 + 6337, 63, 9222, 64), 2, status::FilmXOrigin},
        {Film(4809, 6400, 9222, 64, 299), 2, status::FilmResolution},
        {Film(0, 0, 0, 0, 150), 2, status::FilmResolution},  // before any window rule
        {Film(4809, 63, 9222, 64), 2, status::FilmWidth},
        {Film(4809, 6401, 9222, 64), 2, status::FilmWidth},
        {Film(4810, 6400, 9222, 64), 2, status::FilmXEnd},
        {Film(4809, 64, 9221, 64), 2, status::FilmYOrigin},
        {Film(4809, 64, 9222, 63), 2, status::FilmHeight},
        {Film(4809, 64, 9222, 43265), 2, status::FilmHeight},
        {Film(4809, 64, 9933, 43264), 2, status::Ok},
        {Film(4809, 64, 9934, 43264), 2, status::FilmYEnd},
    };
    // The trace prints each window, so a failing row can be told apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.p.XOrigin << " w " << c.p.Width << " y " << c.p.YOrigin << " h "
                                          << c.p.Height << " film " << int(c.p.FilmScan));
        EXPECT_EQ(CheckScanParameters(c.p, c.fauScanPosition), c.expected);
    }
}

// Width 1000 at 300 dpi is 1000 * 300 / 4800 = 62.5 pixels, truncated to 62, while height 2400
// gives exactly 150 lines. 48-bit doubles the bytes per pixel to 6, and 8-bit uses 1.
TEST(ScanParameterChecks, LineBytesAndLinesLeftTruncate) {
    ScanParameters p = Document(0, 1000, 0, 2400);
    EXPECT_EQ(LineBytesOf(p), 186u);  // 62 pixels of 3 bytes
    EXPECT_EQ(LinesLeftOf(p), 150u);
    p.BitDepth = 48;
    EXPECT_EQ(LineBytesOf(p), 372u);
    p.BitDepth = 8;
    EXPECT_EQ(LineBytesOf(p), 62u);
    EXPECT_EQ(RoundUpToMultiple(75, 600), 600u);
    EXPECT_EQ(RoundUpToMultiple(1200, 600), 1200u);
    EXPECT_EQ(RoundUpToMultiple(2400, 600), 2400u);
}

class SetScanParameterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SharedState().FAUScanPosition = 2;
        engine = std::make_unique<ScannerEngine>();
        engine->process.LampSelection = LightSource::Document;
        engine->device.BusSpeed = 2;
    }
    std::unique_ptr<ScannerEngine> engine;
};

// At 150 dpi an 8-bit document request becomes a 24-bit, three-channel scan with GreyFromColour
// set. The caller still gets 150 bytes a line, since 4800 units are 150 pixels. At 151 dpi the
// scan stays single-channel 8-bit.
TEST_F(SetScanParameterTest, GreyFromColourAtLowDocumentResolutions) {
    ScanParameters p = Document(0, 4800, 0, 4800);
    p.BitDepth = 8;
    p.XResolution = 150;
    ASSERT_EQ(SetScanParameter(*engine, p), status::Ok);
    EXPECT_EQ(engine->request.LineBytes, 150u);
    EXPECT_EQ(engine->config.Channels, 3);
    EXPECT_EQ(engine->config.Depth, 24);
    EXPECT_EQ(engine->config.GreyFromColour, 1u);
    EXPECT_EQ(engine->config.GainG, 4096);

    p.XResolution = 151;
    ASSERT_EQ(SetScanParameter(*engine, p), status::Ok);
    EXPECT_EQ(engine->config.Channels, 1);
    EXPECT_EQ(engine->config.Depth, 8);
    EXPECT_EQ(engine->config.GreyFromColour, 0u);
}

TEST_F(SetScanParameterTest, FilmWithInfraredHasFourChannels) {
    engine->process.LampSelection = LightSource::FilmInfrared;
    ASSERT_EQ(SetScanParameter(*engine, Film(4809, 6400, 9222, 4800)), status::Ok);
    EXPECT_EQ(engine->config.Channels, 4);
    EXPECT_EQ(engine->config.Source, LightSource::FilmInfrared);
    EXPECT_EQ(engine->config.OriginY, 9222u);
    // 6400 units at 600 dpi are 800 pixels of 6 bytes, so the infrared channel does not widen the
    // caller's line.
    EXPECT_EQ(engine->request.LineBytes, 6u * 800);
}

TEST_F(SetScanParameterTest, RefusedRecordReplacesOnlyTheStoredCopy) {
    ASSERT_EQ(SetScanParameter(*engine, Document(0, 4800, 0, 4800)), status::Ok);
    ScanParameters bad = Document(0, 63, 0, 4800);
    bad.XResolution = 1200;
    // The refused record still becomes StoredParameters. LineBytes, LinesLeft and the config keep
    // the accepted 300 dpi values: 300 pixels, 900 bytes and 300 lines.
    EXPECT_EQ(SetScanParameter(*engine, bad), status::FlatbedWidth);
    EXPECT_EQ(engine->request.StoredParameters.XResolution, 1200);
    EXPECT_EQ(engine->request.LineBytes, 900u);
    EXPECT_EQ(engine->request.LinesLeft, 300u);
    EXPECT_EQ(engine->config.XRes, 300);
}

TEST_F(SetScanParameterTest, RefusedWhileAReaderRuns) {
    // Any reader handle at all makes the engine refuse new parameters and leaves the request
    // unaccepted.
    engine->progress.ReaderThread = std::make_unique<ReaderHandle>();
    EXPECT_EQ(SetScanParameter(*engine, Document(0, 4800, 0, 4800)), status::DeviceActive);
    EXPECT_FALSE(engine->request.Accepted);
}

TEST_F(SetScanParameterTest, DefaultAGDataIgnoresWhatWasSet) {
    AGDataWords data;
    data.fill(7);
    engine->request.AGData.fill(1);
    // Fills data from fixed defaults rather than from the engine's AGData, and word 21 shows that
    // some words are not written.
    WriteDefaultAGData(data);
    EXPECT_EQ(data[0], 4096);
    EXPECT_EQ(data[1], 65535);
    EXPECT_EQ(data[2], 4096);
    EXPECT_EQ(data[16], 4096);
    EXPECT_EQ(data[17], 65535);
    EXPECT_EQ(data[20], 4096);
    EXPECT_EQ(data[21], 7);  // left untouched
}

TEST_F(SetScanParameterTest, DataStatusCountsTheInfraredChannel) {
    engine->process.LampSelection = LightSource::FilmInfrared;
    ScanParameters p = Film(4809, 6400, 9222, 4800, 1200);
    ASSERT_EQ(SetScanParameter(*engine, p), status::Ok);
    DataStatus out{};
    GetDataStatus(*engine, out);
    // 4800 units at 1200 dpi are 1200 lines. Line time is channels times period times 8, divided
    // by 30 in integer arithmetic, and here the infrared channel makes four.
    uint32_t period = LookupLinePeriod(*engine, LightSource::FilmInfrared, 2, 48, 1200).period;
    EXPECT_EQ(out.LineBytes, engine->request.LineBytes);
    EXPECT_EQ(out.LinesLeft, 1200u);
    EXPECT_EQ(out.LineTime, 4 * period * 8 / 30);
}

// GetDataStatus rewrites the stored depth from 8 to 24 for a grey-from-colour request, and its
// line time uses three channels and the 24-bit period.
TEST_F(SetScanParameterTest, DataStatusTurnsLowResolutionGreyIntoColourForGood) {
    ScanParameters p = Document(0, 4800, 0, 4800);
    p.BitDepth = 8;
    p.XResolution = 150;
    ASSERT_EQ(SetScanParameter(*engine, p), status::Ok);
    DataStatus out{};
    GetDataStatus(*engine, out);
    EXPECT_EQ(engine->request.StoredParameters.BitDepth, 24);
    uint32_t period = LookupLinePeriod(*engine, LightSource::Document, 2, 24, 150).period;
    EXPECT_EQ(out.LineTime, 3 * period * 8 / 30);
}

}  // namespace
}  // namespace zrt
