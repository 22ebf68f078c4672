/*
 * Searches, for each channel, the exposure that brings the dark-corrected white strip to its
 * target level. It first points the engine's shading tables at gain 1.0 with the dark reference as
 * offset. Each iteration then captures two lines, reads the brightest sample per channel and
 * narrows that channel's bounds with StepExposure until every searched channel lands within
 * tolerance. If 21 iterations pass without that, the search still succeeds as long as every last
 * level clears kAcceptAbove.
 */
#include "engine/calibration/exposure_search.h"

#include "platform/log/debug_log.h"

#include <algorithm>
#include <vector>

#include "engine/calibration/cache_names.h"
#include "engine/calibration/calibration_geometry.h"
#include "engine/core/scanner_engine.h"
#include "engine/core/shared_state.h"
#include "engine/motion/carriage_motion.h"
#include "engine/motion/line_period.h"

namespace zrt {
namespace {

// Counts capture passes, each of which is a full two-line strip scan.
constexpr unsigned kMaxIterations = 21;
// A channel is accepted when its level is within ±10 of the target, for example 200 to 220 for a
// target of 210.
constexpr uint8_t kTolerance = 10;

// Per channel: red, green, blue, infrared.
constexpr std::array<uint8_t, 4> kTargetLevel{210, 210, 210, 150};
// Lowest starting exposure per channel. The document's fourth value is unused because that channel
// is not searched.
constexpr std::array<uint16_t, 4> kDocumentLowerBound{1400, 800, 550, 0};
constexpr std::array<uint16_t, 4> kFilmLowerBound{400, 200, 170, 550};
// Lowest last level that still passes when the search did not settle.
constexpr std::array<uint8_t, 4> kAcceptAbove{100, 100, 100, 75};

// The document line period at full speed is fixed for the low resolutions.
constexpr uint32_t kFullSpeedDocumentPeriod = 7840;

// Keeps a grown bound within 16 bits so it cannot wrap.
uint16_t Clamp16(uint32_t value) { return static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF)); }

// Adds in 32 bits so the midpoint of two large exposures does not overflow.
uint16_t Halve(uint16_t a, uint16_t b) { return static_cast<uint16_t>((uint32_t(a) + b) / 2); }

// The brightest sample of each channel's plane in the second line, as an
// 8-bit level.
std::array<uint8_t, 4> MeasureLevels(const std::vector<uint8_t>& strip, uint32_t lineBytes, uint8_t channels) {
    std::array<uint8_t, 4> levels{};
    // A line holds one plane per channel, one after another, each made of 16-bit little-endian
    // samples.
    const uint32_t planeBytes = lineBytes / channels;
    for (uint8_t ch = 0; ch < channels; ++ch) {
        // Reads from the second line, which starts at lineBytes.
        const size_t start = size_t(lineBytes) + size_t(ch) * planeBytes;
        uint16_t brightest = 0;
        // Stops at the end of the plane or of the strip, whichever comes first, so a short strip
        // yields lower levels instead of reading past its end.
        for (uint32_t b = 0; b + 1 < planeBytes && start + b + 1 < strip.size(); b += 2)
            brightest = std::max<uint16_t>(brightest, uint16_t(strip[start + b] | (strip[start + b + 1] << 8)));
        // Keeps the high byte. A brightest sample of 0xD2xx becomes level 210.
        levels[ch] = static_cast<uint8_t>(brightest >> 8);
    }
    return levels;
}

}  // namespace

StatusCode SetDarkExposure(ChannelExposure& exposure) {
    exposure.level = {255, 255, 255, 255};
    exposure.exposure = {1, 1, 1, 1};
    return status::Ok;
}

void StepExposure(ExposureBounds& bounds, uint8_t level, uint8_t target, unsigned iteration) {
    // The tolerance comparison is done in int, so targets below 10 cannot wrap.
    if (level < target - kTolerance) {
        if (bounds.upper > bounds.current) {
            // Too dark: the current exposure becomes the new lower bound. For example, current
            // 1000, lower 400, upper 2000 and level 150 against a target of 210 give lower 1000
            // and current 1500.
            bounds.lower = bounds.current;
        } else if (iteration >= 2) {
            // An exposure above 16 bits cannot be programmed; the bound
            // stops growing there instead of wrapping round to a small value.
            bounds.upper = Clamp16(12u * bounds.current / 10);
        }
        bounds.current = Halve(bounds.current, bounds.upper);
        return;
    }
    if (level > target + kTolerance) {
        if (bounds.lower < bounds.current) {
            // Too bright: the current exposure becomes the new upper bound. For example, current
            // 1000 and lower 400 give upper 1000 and current 700.
            bounds.upper = bounds.current;
        } else {
            // When the exposure already sits on the lower bound, that bound drops to 80 % before
            // bisecting.
            bounds.lower = static_cast<uint16_t>(8u * bounds.lower / 10);
        }
        bounds.current = Halve(bounds.lower, bounds.current);
        return;
    }
    bounds.accepted = true;
}

StatusCode SearchExposure(ScannerEngine& engine, ChannelExposure& exposure, uint16_t resolution, LightSource source,
                          const ReferenceSet& darkSet) {
    const bool document = IsDocument(source);
    const uint32_t busSpeed = engine.device.BusSpeed;
    const CalibrationGeometry geometry = GeometryFor(source, SharedState().FAUScanPosition);
    const uint8_t searched = geometry.channels;

    exposure.level = {255, 255, 255, 255};
    // T is the line period of a 48-bit pass at this resolution and bus speed.
    uint32_t T = LookupLinePeriod(engine, source, static_cast<uint8_t>(busSpeed), 48, resolution).period;
    if (document && busSpeed == 1 && resolution <= 600) T = kFullSpeedDocumentPeriod;
    // The start is half the line period, capped once T/2 would no longer fit in 16 bits. With T =
    // 7840 the start is 3920, the upper bound 7535 and the unsearched exposure 7585.
    const uint16_t start = T >= 0x20000 ? 58982 : static_cast<uint16_t>(T / 2);
    const uint16_t upper = T >= 0x10000 ? 58727 : static_cast<uint16_t>(T > 305 ? T - 305 : 0);
    const uint16_t unsearchedExposure = T >= 0x10000 ? 58727 : static_cast<uint16_t>(T > 255 ? T - 255 : 0);
    exposure.exposure = {start, start, start, start};

    std::array<ExposureBounds, 4> bounds;
    const auto& lower = document ? kDocumentLowerBound : kFilmLowerBound;
    for (uint8_t ch = 0; ch < searched; ++ch) bounds[ch] = {start, lower[ch], upper, false};

    // Gain 1.0 and the dark reference as offset: the search measures the
    // white strip dark-corrected.
    const uint32_t pixels = CalibrationPixels(resolution, source);
    ShadingTables& tables = engine.shading;
    // Fails before touching the tables if the calibration line is longer than a shading table, or
    // if any table or any searched dark channel is missing.
    if (pixels > kShadingEntries || !tables.correctionTablesPresent()) return status::OutOfMemory;
    for (uint8_t ch = 0; ch < searched; ++ch)
        if (darkSet.channel[ch] == nullptr) return status::OutOfMemory;
    tables.ShadingEntryCount = pixels;
    const uint16_t offsetBase = document ? 512 : 0;
    for (uint8_t ch = 0; ch < searched; ++ch) {
        for (uint32_t i = 0; i < pixels; ++i) {
            // 0x4000 is gain 1.0. The offset is the document base of 512, or 0 for film, minus
            // each pixel's dark sample, wrapping in 16 bits.
            tables.ShadingGain[ch][i] = 0x4000;
            tables.ShadingOffset[ch][i] = static_cast<uint16_t>(offsetBase - darkSet.channel[ch][i]);
        }
    }

    std::array<uint8_t, 4> levels{};
    for (unsigned iteration = 1; iteration <= kMaxIterations; ++iteration) {
        std::vector<uint8_t> strip;
        StripCapture capture =
            CalibrationStrip(geometry, static_cast<uint8_t>(busSpeed), resolution, 2, source, exposure);
        capture.shadingOn = true;
        capture.holdCarriage = true;
        capture.kind = ScanKind::ExposureSearch;
        const StatusCode st = ScanToMemory(engine, capture, strip);
        if (st != status::Ok) return st;
        levels = MeasureLevels(strip, engine.progress.RawLineBytes, geometry.channels);
        ZRT_LOG(2, "calibration", "exposure pass %u at %u dpi: levels %u %u %u %u with exposures %u %u %u %u",
                iteration, resolution, levels[0], levels[1], levels[2], levels[3], exposure.exposure[0],
                exposure.exposure[1], exposure.exposure[2], exposure.exposure[3]);

        bool allAccepted = true;
        for (uint8_t ch = 0; ch < searched; ++ch) {
            // Accepted channels are no longer stepped, so their exposure stays fixed while the
            // others keep searching.
            if (!bounds[ch].accepted) StepExposure(bounds[ch], levels[ch], kTargetLevel[ch], iteration);
            exposure.exposure[ch] = bounds[ch].current;
            allAccepted = allAccepted && bounds[ch].accepted;
        }
        // The unsearched document channel is held just below the line period on every pass.
        if (document) exposure.exposure[3] = unsearchedExposure;
        if (allAccepted) return status::Ok;
    }

    // The search did not settle. It fails if any searched channel's last level is at or below its
    // floor, and succeeds otherwise.
    for (uint8_t ch = 0; ch < searched; ++ch)
        if (levels[ch] <= kAcceptAbove[ch])
            return document ? status::LevelThreeChannelsFailed : status::LevelFourChannelsFailed;
    return status::Ok;
}

}  // namespace zrt
