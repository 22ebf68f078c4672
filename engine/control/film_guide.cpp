/*
 * Selects the light source and checks the film adapter's guide. SetLamp records the selection,
 * refuses while the carriage moves and, for film sources, asks the controller whether the adapter
 * is attached. The guide-check source then runs CheckFilmGuide, which raises the operation lines,
 * homes the carriage and captures a 180-line strip at 150 dpi. It counts how many of four
 * brightness comparisons hold, then lowers the lines again.
 */
#include "engine/control/film_guide.h"

#include "engine/control/operation_lines.h"
#include "engine/core/scanner_engine.h"
#include "engine/motion/carriage_motion.h"

namespace zrt {
namespace {

constexpr unsigned kStripLines = 180;
constexpr unsigned kPlaneBytes = 220;
constexpr unsigned kLineBytes = 3 * kPlaneBytes;
// The guide sits in the second half of the strip.
constexpr unsigned kFirstKeptLine = 90;
constexpr unsigned kBandLines = 35;
constexpr unsigned kBandA = 5;   // kept lines 5-39
constexpr unsigned kBandB = 50;  // kept lines 50-84
constexpr unsigned kPatchWidth = 45;
constexpr unsigned kLeftPatch = 5;
constexpr unsigned kRightPatch = 60;
// There are two patch pairs, at bytes 0 and 110 of each plane; the right patch of the second pair
// ends at byte 214 of 220.
constexpr unsigned kColumnOffsets[] = {0, 110};
constexpr int kMinContrast = 150;

// Average of one patch over a band's lines and all three planes.
int PatchAverage(const std::vector<uint8_t>& strip, unsigned firstKept, unsigned column) {
    // At most 4725 bytes of 255 are summed, so the uint32 cannot overflow; the average is rounded
    // down.
    uint32_t sum = 0;
    for (unsigned line = 0; line < kBandLines; ++line) {
        const size_t lineStart = static_cast<size_t>(kFirstKeptLine + firstKept + line) * kLineBytes;
        for (unsigned plane = 0; plane < 3; ++plane) {
            const size_t start = lineStart + plane * kPlaneBytes + column;
            for (unsigned i = 0; i < kPatchWidth; ++i) sum += strip[start + i];
        }
    }
    return static_cast<int>(sum / (kBandLines * 3 * kPatchWidth));
}

StatusCode RequireFilmAdapter(ScannerEngine& engine, StatusCode absent) {
    bool present = false;
    const StatusCode detect = engine.device.detectFilmAdapter(present);
    if (detect != status::Ok) return detect;
    return present ? status::Ok : absent;
}

}  // namespace

unsigned CountFilmGuideComparisons(const std::vector<uint8_t>& strip) {
    // A short strip counts 0, which CheckFilmGuide reports as not found.
    if (strip.size() < static_cast<size_t>(kStripLines) * kLineBytes) return 0;
    unsigned held = 0;
    for (unsigned column : kColumnOffsets) {
        // Upper band: the right patch is the bright one; lower band: the left.
        const int upperLeft = PatchAverage(strip, kBandA, column + kLeftPatch);
        const int upperRight = PatchAverage(strip, kBandA, column + kRightPatch);
        const int lowerLeft = PatchAverage(strip, kBandB, column + kLeftPatch);
        const int lowerRight = PatchAverage(strip, kBandB, column + kRightPatch);
        // The difference must exceed 150: 200 against 40 counts, while 190 against 40 does not.
        if (upperRight - upperLeft > kMinContrast) ++held;
        if (lowerLeft - lowerRight > kMinContrast) ++held;
    }
    return held;
}

StatusCode CheckFilmGuide(ScannerEngine& engine) {
    Controller& c = engine.device;
    StatusCode lines = status::Ok;
    if (!RaiseOperationLines(c, lines)) return lines;

    const StatusCode home = HomeAndVerify(engine);
    if (home != status::Ok) return home;

    ChannelExposure exposure;
    // This fixed per-channel exposure is used only for the guide capture.
    exposure.exposure = {6000, 7000, 3700, 1};
    std::vector<uint8_t> strip;
    const StripCapture capture{
        .dpi = 150, .lines = kStripLines, .xStart = 8960, .width = 7040, .exposure = exposure, .homeAfter = true};
    const StatusCode scan = ScanToMemory(engine, capture, strip);
    if (scan != status::Ok) return scan;
    const unsigned held = CountFilmGuideComparisons(strip);
    // The strip's memory is released before the lines are lowered.
    std::vector<uint8_t>().swap(strip);

    if (!LowerOperationLines(c, lines, LastLine::Required)) return lines;
    // The guide counts as found only when all four comparisons hold; three of four reports not
    // found.
    return held == 4 ? status::FilmGuideFound : status::FilmGuideNotFound;
}

StatusCode SetLamp(ScannerEngine& engine, LightSource& selection, uint8_t lamp) {
    // Recorded first: the selection stands even when a check below fails.
    selection = LightSourceFromByte(lamp);
    if (selection == LightSource::FilmLamp) selection = LightSource::FilmInfrared;

    bool busy = false;
    const StatusCode motion = engine.device.readMotionBusy(busy, 0);
    if (motion != status::Ok) return motion;
    // The busy check comes before any adapter detection or scan.
    if (busy) return status::DeviceActive;

    if (selection == LightSource::FilmGuideCheck) {
        const StatusCode adapter = RequireFilmAdapter(engine, status::NoFilmAdapterForGuideCheck);
        if (adapter != status::Ok) return adapter;
        return CheckFilmGuide(engine);
    }
    // Document sources return Ok with no adapter check.
    if (IsFilm(selection)) return RequireFilmAdapter(engine, status::NoFilmAdapterForFilmSource);
    return status::Ok;
}

}  // namespace zrt
