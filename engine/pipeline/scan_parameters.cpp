/*
 * Validates a caller's scan window against document or film area limits, fills the engine's
 * configuration from it, and derives the line bytes and line count. SetScanParameter stores the
 * record first, refuses it while a reader thread runs, then checks it, applies it and marks the
 * request accepted. GetDataStatus later reports from that stored record. An 8-bit document scan at
 * 150 dpi or less becomes a 24-bit three-channel scan, both in ApplyScanParameters and in
 * GetDataStatus.
 */
#include "engine/pipeline/scan_parameters.h"

#include <cstring>

#include "engine/core/shared_state.h"
#include "engine/pipeline/ag_exposure.h"

namespace zrt {
namespace {

// Window limits in 1/4800 inch.
constexpr uint32_t kDocMaxXOrigin = 40768;
constexpr uint32_t kDocMaxWidth = 40832;
constexpr uint32_t kDocMaxYOrigin = 56064;
constexpr uint32_t kDocMaxHeight = 56128;
constexpr uint32_t kMinExtent = 64;
constexpr uint32_t kFilmMinResolution = 300;
constexpr uint32_t kFilmMaxXOffset = 6336;
constexpr uint32_t kFilmMaxWidth = 6400;
constexpr uint32_t kFilmMinYOrigin = 9222;
constexpr uint32_t kFilmMaxHeight = 43264;
constexpr uint32_t kFilmMaxYEnd = 53197;
constexpr uint32_t kGreyFromColourMaxDpi = 150;
constexpr uint16_t kUnityGain = 4096;

// The checks run in a fixed order and return the first failure. x + w cannot wrap, because x and w
// are each bounded before their sum is tested.
StatusCode CheckDocumentWindow(const ScanParameters& p) {
    uint32_t x = p.XOrigin, w = p.Width, y = p.YOrigin, h = p.Height;
    if (x > kDocMaxXOrigin) return status::FlatbedXOrigin;
    if (w < kMinExtent || w > kDocMaxWidth) return status::FlatbedWidth;
    if (x + w > kDocMaxWidth) return status::FlatbedXEnd;
    if (y > kDocMaxYOrigin) return status::FlatbedYOrigin;
    if (h < kMinExtent || h > kDocMaxHeight) return status::FlatbedHeight;
    if (y + h > kDocMaxHeight) return status::FlatbedYEnd;
    return status::Ok;
}

// The film area's left edge depends on where the film adapter sits.
uint32_t FilmAreaStart(uint8_t fauScanPosition) { return fauScanPosition == 2 ? 4809 : 9968; }

// A film window must lie in a strip 6400 units wide that begins at the film area start. Example:
// position 2 gives s = 4809, so x must be between 4809 and 11145 and x + w at most 11209.
// Vertically it runs from 9222 to 53197.
StatusCode CheckFilmWindow(const ScanParameters& p, uint8_t fauScanPosition) {
    uint32_t s = FilmAreaStart(fauScanPosition);
    uint32_t x = p.XOrigin, w = p.Width, y = p.YOrigin, h = p.Height;
    if (p.XResolution < kFilmMinResolution || p.YResolution < kFilmMinResolution) return status::FilmResolution;
    if (x < s || x > s + kFilmMaxXOffset) return status::FilmXOrigin;
    if (w < kMinExtent || w > kFilmMaxWidth) return status::FilmWidth;
    if (x + w > s + kFilmMaxWidth) return status::FilmXEnd;
    if (y < kFilmMinYOrigin) return status::FilmYOrigin;
    if (h < kMinExtent || h > kFilmMaxHeight) return status::FilmHeight;
    if (y + h > kFilmMaxYEnd) return status::FilmYEnd;
    return status::Ok;
}

// Only 8 and 16 bits count as one channel; every other depth counts as three.
bool IsGreyDepth(uint32_t depth) { return depth == 8 || depth == 16; }

}  // namespace

StatusCode CheckScanParameters(const ScanParameters& p, uint8_t fauScanPosition) {
    // FilmScan 0 selects the document rules, and any other value the film rules.
    return p.FilmScan == 0 ? CheckDocumentWindow(p) : CheckFilmWindow(p, fauScanPosition);
}

uint32_t LineBytesOf(const ScanParameters& p) {
    // Pixels are computed first, then bytes, each truncated. Example: Width 1000 at 300 dpi gives
    // 62 pixels, which at depth 24 is 186 bytes.
    uint32_t pixels = uint32_t{p.Width} * p.XResolution / 4800;
    return uint32_t{p.BitDepth} * pixels / 8;
}

// Example: Height 4800 units at 600 dpi gives 600 lines.
uint32_t LinesLeftOf(const ScanParameters& p) { return uint32_t{p.Height} * p.YResolution / 4800; }

StatusCode ApplyScanParameters(ScannerEngine& engine, const ScanParameters& p, LightSource lampSelection) {
    ScanConfig& c = engine.config;
    // If preparing exposure fails, the function returns with only AGInUse changed. Otherwise the
    // per-channel gains come from words 18 to 20 of the copied AG record.
    if (p.UseAGData == 1) {
        c.AGInUse = 1;
        StatusCode st = PrepareAGExposure(engine, p, lampSelection);
        if (st != status::Ok) {
            return st;
        }
        c.AGCopy = engine.request.AGData;
        c.GainR = c.AGCopy[18];
        c.GainG = c.AGCopy[19];
        c.GainB = c.AGCopy[20];
    } else {
        c.AGInUse = 0;
        c.GainR = c.GainG = c.GainB = kUnityGain;
    }
    c.Source = lampSelection;
    c.Depth = p.BitDepth;
    c.FilmOption = p.FilmOption;
    c.UseAG = p.UseAGData;
    // An infrared source forces 4 channels whatever the depth.
    c.Channels = IsGreyDepth(p.BitDepth) ? 1 : 3;
    if (HasInfrared(c.Source)) {
        c.Channels = 4;
    }
    c.XRes = p.XResolution;
    c.YRes = p.YResolution;
    c.GreyFromColour = 0;
    // This runs after the channel choice above, so it also overrides that count.
    if (IsDocument(c.Source) && p.BitDepth == 8 && p.XResolution <= kGreyFromColourMaxDpi) {
        c.Depth = 24;
        c.Channels = 3;
        c.GreyFromColour = 1;
    }
    c.OriginY = p.YOrigin;
    c.OriginX = p.XOrigin;
    c.WidthUnits = p.Width;
    c.HeightUnits = p.Height;
    return status::Ok;
}

StatusCode SetScanParameter(ScannerEngine& engine, const ScanParameters& p) {
    ScanRequest& request = engine.request;
    // The record is stored before any check, so GetDataStatus also reports a refused record.
    // LineBytes, LinesLeft and Accepted change only on success.
    request.StoredParameters = p;
    // A scan reads the set-up while it runs; changing it underneath would
    // make the lines in the ring mean something else.
    if (ReaderRunning(engine.progress)) {
        return status::DeviceActive;
    }
    StatusCode st = CheckScanParameters(p, SharedState().FAUScanPosition);
    if (st != status::Ok) {
        return st;
    }
    st = ApplyScanParameters(engine, p, engine.process.LampSelection);
    if (st != status::Ok) {
        return st;
    }
    request.LineBytes = LineBytesOf(p);
    request.LinesLeft = LinesLeftOf(p);
    request.Accepted = true;
    return status::Ok;
}

// Words 0 to 20 become 4096, except words 1 and 17, which become 65535.
void WriteDefaultAGData(AGDataWords& data) {
    for (unsigned i = 0; i <= 20; ++i) {
        data[i] = kUnityGain;
    }
    data[1] = 65535;
    data[17] = 65535;
}

void GetDataStatus(ScannerEngine& engine, DataStatus& out) {
    ScanRequest& request = engine.request;
    ScanParameters& stored = request.StoredParameters;
    out.LineBytes = request.LineBytes;
    out.LinesLeft = request.LinesLeft;
    // This changes the stored record itself, not a copy, so such a record stays 24-bit for every
    // later call.
    if (stored.FilmScan == 0 && stored.BitDepth == 8 && stored.XResolution <= kGreyFromColourMaxDpi) {
        stored.BitDepth = 24;
    }
    const LightSource lamp = engine.process.LampSelection;
    uint32_t period = LineTimePeriod(engine, lamp, stored.BitDepth, stored.XResolution);
    uint32_t channels = IsGreyDepth(stored.BitDepth) ? 1 : 3;
    if (HasInfrared(lamp)) {
        channels += 1;
    }
    // Example: 3 channels and a period of 100 give 3 * 100 * 8 / 30 = 80.
    out.LineTime = channels * period * 8 / 30;
}

}  // namespace zrt
