/*
 * Runs the self tests that TestScanner selects by type. Carriage runs raise the operation lines,
 * home the carriage and scan a 75 dpi strip into memory that is then dropped; the burn-in repeats
 * this once per cycle. The sensor test first gets an exposure (measured for the lit pass, the
 * default one for the unlit pass). It then scans three 4800 dpi lines across 40832 pixels with the
 * carriage held, and judges the darkest and brightest byte of the valid part of the line.
 */
#include "engine/control/self_test.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "engine/calibration/measure_reference.h"
#include "engine/calibration/reference_set.h"
#include "engine/control/operation_lines.h"
#include "engine/core/scanner_engine.h"
#include "engine/domain/status_chain.h"
#include "engine/motion/carriage_motion.h"

namespace zrt {
namespace {

// A lit line fails when its darkest sample is below this share (in %) of
// its brightest one; an unlit line when any sample is brighter than 80.
constexpr unsigned kMinLitShare = 28;
constexpr uint8_t kMaxDarkSample = 80;

// All three colour channels get exposure 800; the fourth comes from the caller: 800 for a single
// run, 0 for the burn-in.
ChannelExposure CarriageRunExposure(uint16_t infrared) {
    ChannelExposure exposure;
    exposure.exposure = {800, 800, 800, infrared};
    return exposure;
}

// The strip only exercises the carriage: its bytes are dropped when `strip` goes out of scope.
StatusCode CarriageStrip(ScannerEngine& engine, int32_t lines, uint16_t infrared) {
    std::vector<uint8_t> strip;
    const StripCapture capture{.busSpeed = static_cast<uint8_t>(engine.device.BusSpeed),
                               .dpi = 75,
                               .lines = lines,
                               .width = 160,
                               .exposure = CarriageRunExposure(infrared),
                               .homeAfter = true};
    return ScanToMemory(engine, capture, strip);
}

// The eight work tables of the sensor test's reference passes, taken in
// the order first list 0, second list 0, first list 1, ...
StatusCode ObtainWorkTables(std::array<ShadingTable, 4>& first, std::array<ShadingTable, 4>& second) {
    // Each pass fills both lists at index i with kShadingEntries zeros; a bad_alloc in the first
    // list returns one status, one in the second another, and tables already obtained stay until
    // the caller's arrays go.
    for (size_t i = 0; i < 4; ++i) {
        try {
            first[i].assign(kShadingEntries, 0);
        } catch (const std::bad_alloc&) {
            return status::SensorTestFirstBufferFailed;
        }
        try {
            second[i].assign(kShadingEntries, 0);
        } catch (const std::bad_alloc&) {
            return status::SensorTestSecondBufferFailed;
        }
    }
    return status::Ok;
}

// A lit exposure measured the way calibration does: a dark pass, then the
// white pass that searches the exposure.
StatusCode MeasureLitExposure(ScannerEngine& engine, ChannelExposure& exposure) {
    std::array<ShadingTable, 4> whiteTables;
    std::array<ShadingTable, 4> darkTables;
    ZRT_RETURN_IF_FAILED(ObtainWorkTables(whiteTables, darkTables));
    const ReferenceSet white = SetOf(whiteTables);
    const ReferenceSet dark = SetOf(darkTables);
    ZRT_RETURN_IF_FAILED(MeasureReference(engine, 4800, LightSource::Document, 48, exposure, true, white, dark));
    ZRT_RETURN_IF_FAILED(MeasureReference(engine, 4800, LightSource::Document, 48, exposure, false, white, dark));
    return HomeAndVerify(engine);
}

}  // namespace

StatusCode JudgeSensorLine(bool withLight, uint8_t smallest, uint8_t largest) {
    // Integer arithmetic: with largest 200 the limit is 28 * 200 / 100 = 56, so a smallest of 55
    // fails and 56 passes.
    if (withLight) return smallest < kMinLitShare * largest / 100 ? status::SensorTestTooDark : status::Ok;
    return largest > kMaxDarkSample ? status::SensorTestDarkTooBright : status::Ok;
}

StatusCode SensorTest(ScannerEngine& engine, bool withLight) {
    ChannelExposure exposure;  // unlit: exposures 1, practically dark
    if (withLight) {
        ZRT_RETURN_IF_FAILED(MeasureLitExposure(engine, exposure));
    } else {
        std::array<ShadingTable, 4> first;
        std::array<ShadingTable, 4> second;
        // The unlit branch allocates the work tables only to drop them again, so a shortage still
        // ends the test with the buffer statuses.
        ZRT_RETURN_IF_FAILED(ObtainWorkTables(first, second));
    }
    // Levels are 255 on all four channels for both the lit and the unlit line.
    exposure.level = {255, 255, 255, 255};

    std::vector<uint8_t> line;
    const StripCapture capture{.busSpeed = static_cast<uint8_t>(engine.device.BusSpeed),
                               .dpi = 4800,
                               .lines = 3,
                               .width = 40832,
                               .exposure = exposure,
                               .holdCarriage = true};
    ZRT_RETURN_IF_FAILED(ScanToMemory(engine, capture, line));
    // Only RawLineBytes of the captured buffer are judged, capped by its size, so pad bytes never
    // count.
    const size_t valid = std::min<size_t>(engine.progress.RawLineBytes, line.size());
    // An empty line is judged as 0 and 0: lit 0 < 0 is false and unlit 0 > 80 is false, so it
    // returns Ok.
    if (valid == 0) return JudgeSensorLine(withLight, 0, 0);
    const auto [smallest, largest] = std::minmax_element(line.begin(), line.begin() + static_cast<long>(valid));
    return JudgeSensorLine(withLight, *smallest, *largest);
}

StatusCode CarriageRun(ScannerEngine& engine) {
    Controller& c = engine.device;
    StatusCode lines = status::Ok;
    if (!RaiseOperationLines(c, lines)) return lines;
    ZRT_RETURN_IF_FAILED(HomeAndVerify(engine));
    ZRT_RETURN_IF_FAILED(CarriageStrip(engine, 100, 800));
    (void)LowerOperationLines(c, lines, LastLine::Ignored);
    return lines;
}

StatusCode RepeatedCarriageRun(ScannerEngine& engine, unsigned cycles) {
    Controller& c = engine.device;
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        StatusCode lines = status::Ok;
        if (!RaiseOperationLines(c, lines)) return lines;
        // A burn-in keeps going over a bad home sensor reading; only the
        // strip scan decides.
        (void)HomeAndVerify(engine);
        ZRT_RETURN_IF_FAILED(CarriageStrip(engine, 877, 0));
        // Required: a failed line-11 write ends the burn-in early with status Ok.
        if (!LowerOperationLines(c, lines, LastLine::Required)) return lines;
    }
    return status::Ok;
}

StatusCode SensorSelfTest(ScannerEngine& engine) {
    Controller& c = engine.device;
    StatusCode lines = status::Ok;
    if (!RaiseOperationLines(c, lines)) return lines;
    ZRT_RETURN_IF_FAILED(ReturnHome(engine, 1, 0));
    ZRT_RETURN_IF_FAILED(HomeAndVerify(engine));
    ZRT_RETURN_IF_FAILED(SensorTest(engine, true));
    ZRT_RETURN_IF_FAILED(SensorTest(engine, false));
    ZRT_RETURN_IF_FAILED(ReturnHome(engine, 1, 1));
    (void)LowerOperationLines(c, lines, LastLine::Ignored);
    return lines;
}

StatusCode TestScanner(ScannerEngine& engine, uint8_t type, unsigned burnInCycles) {
    switch (type) {
    case 0: return RepeatedCarriageRun(engine, burnInCycles);
    case 4: return CarriageRun(engine);
    case 5: return SensorSelfTest(engine);
    // Types 1-3 and any type above 5 land here.
    default: return status::Ok;
    }
}

}  // namespace zrt
