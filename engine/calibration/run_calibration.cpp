#include "engine/calibration/run_calibration.h"

#include <vector>

#include "engine/calibration/cache_names.h"
#include "engine/calibration/measure_reference.h"
#include "engine/calibration/shading_cache.h"
#include "engine/core/scanner_engine.h"
#include "engine/domain/domain.h"
#include "engine/motion/carriage_motion.h"

namespace zrt {
namespace {

constexpr LightSource kDocumentSource = LightSource::Document;
constexpr LightSource kFilmSource = LightSource::FilmInfrared;
constexpr uint8_t kCalibrationDepth = 48;
constexpr int32_t kFilmWhiteStripSteps = 3156;
constexpr uint16_t kFilmSet[] = {600, 1200, 2400, 4800};
constexpr uint16_t kDocumentSet[] = {600, 1200, 4800};
// The dark passes of a 600 dpi document calibration, in sub-block order.
constexpr uint16_t kDocumentDarkPasses600[] = {600, 300, 150, 75};

// Resolutions beyond 16 bits saturate, so that they fail as uncalibratable
// instead of wrapping round to some small resolution.
uint16_t ToResolution(int64_t value) {
    // For example, -65536 would otherwise wrap to 0 and 70000 would wrap to 4464; here both become
    // 0xFFFF.
    if (value < 0) return 0xFFFF;
    return static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
}

// Only a film source with resolution 0 expands to the four film resolutions; a document resolution
// of 0 stays as the single entry {0}.
std::vector<uint16_t> ResolutionsOf(uint16_t resolution, LightSource source) {
    if (IsFilm(source) && resolution == 0) return {std::begin(kFilmSet), std::end(kFilmSet)};
    return {resolution};
}

// Every pass of the calibration stays inside the shading tables.
bool Calibratable(const std::vector<uint16_t>& resolutions, LightSource source) {
    // This check runs before RunCalibration touches any register, so an unusable resolution fails
    // without any hardware access.
    for (uint16_t r : resolutions) {
        const ShadingFileLayout layout = LayoutFor(r, source);
        // A white count P of zero, or either count above kShadingEntries, rejects the whole list;
        // in the film set, one bad resolution stops all four.
        if (layout.P == 0 || layout.P > kShadingEntries || layout.Q > kShadingEntries) return false;
    }
    return true;
}

StatusCode CalibrateFilm(ScannerEngine& engine, const std::vector<uint16_t>& resolutions, LightSource source,
                         const ReferenceSet& white, const ReferenceSet& dark) {
    uint8_t sensor = 0;
    // The adapter is moved only when register 0xC7 reads successfully with bit 0 clear; a failed
    // read and the move's own status are both ignored.
    if (engine.device.readControllerRegister(0xC7, sensor) && (sensor & 1) == 0) (void)MoveFilmAdapter(engine, 0, 2);
    if (StatusCode st = CheckFilmLamp(engine); st != status::Ok) return st;
    if (StatusCode st = HomeAndVerify(engine); st != status::Ok) return st;

    // This is declared once outside the loop, so each pass, and each later resolution, starts from
    // the exposure the previous pass left.
    ChannelExposure exposure;
    for (size_t n = 0; n < resolutions.size(); ++n) {
        const uint16_t r = resolutions[n];
        // As in CalibrateDocument's dark passes, true marks the pass taken at the home position;
        // the false pass follows only after the 3156-step move at 75 dpi motion has ended.
        if (StatusCode st = MeasureReference(engine, r, source, kCalibrationDepth, exposure, true, white, dark);
            st != status::Ok)
            return st;
        if (StatusCode st = MoveCarriage(engine, {.steps = kFilmWhiteStripSteps, .motionDpi = 75}); st != status::Ok)
            return st;
        if (StatusCode st = WaitMotionEnd(engine, 0); st != status::Ok) return st;
        if (StatusCode st = MeasureReference(engine, r, source, kCalibrationDepth, exposure, false, white, dark);
            st != status::Ok)
            return st;
        // The white and dark sets are reused by the next resolution, so each resolution is saved
        // before the loop measures another.
        if (!SaveShadingCache(engine, r, source, exposure, white, dark)) return status::CalibrationComputeFailed;
        if (StatusCode st = ReturnHome(engine, 1, 0); st != status::Ok) return st;
        // Between resolutions the carriage is homed and verified again, but not after the last
        // one. A four-resolution film set therefore runs HomeAndVerify five times in all, counting
        // Calibrate's and this function's first.
        if (n + 1 == resolutions.size()) break;
        if (StatusCode st = HomeAndVerify(engine); st != status::Ok) return st;
    }
    return status::Ok;
}

// Measures where HomeAndVerify left the carriage; each pass moves it on by
// the lines it captures.
StatusCode CalibrateDocument(ScannerEngine& engine, uint16_t resolution, LightSource source, const ReferenceSet& white,
                             const ReferenceSet& dark) {
    ChannelExposure exposure;
    std::vector<uint16_t> darkPasses{resolution};
    // At 600 dpi the dark reference is measured four times, once for each line period in the
    // sub-block order. Every other resolution gets a single dark pass at its own resolution.
    if (resolution == 600) darkPasses.assign(std::begin(kDocumentDarkPasses600), std::end(kDocumentDarkPasses600));
    for (uint16_t r : darkPasses)
        if (StatusCode st = MeasureReference(engine, r, source, kCalibrationDepth, exposure, true, white, dark);
            st != status::Ok)
            return st;
    // A single white pass follows at the requested resolution, whatever dark passes came before
    // it.
    if (StatusCode st = MeasureReference(engine, resolution, source, kCalibrationDepth, exposure, false, white, dark);
        st != status::Ok)
        return st;
    if (!SaveShadingCache(engine, resolution, source, exposure, white, dark)) return status::CalibrationComputeFailed;
    return ReturnHome(engine, 1, 1);
}

StatusCode Calibrate(ScannerEngine& engine, uint16_t resolution, LightSource source) {
    const std::vector<uint16_t> resolutions = ResolutionsOf(resolution, source);
    ReferenceBuffers whiteBuffers;
    ReferenceBuffers darkBuffers;
    // If the white buffers cannot be allocated, the dark ones are not tried. Either failure
    // returns OutOfMemory before the carriage moves.
    if (!whiteBuffers.allocate() || !darkBuffers.allocate()) return status::OutOfMemory;
    const ReferenceSet white = whiteBuffers.set();
    const ReferenceSet dark = darkBuffers.set();

    if (StatusCode st = HomeAndVerify(engine); st != status::Ok) return st;
    if (IsFilm(source)) return CalibrateFilm(engine, resolutions, source, white, dark);
    return CalibrateDocument(engine, resolution, source, white, dark);
}

}  // namespace

StatusCode RunCalibration(ScannerEngine& engine, uint16_t resolution, LightSource source) {
    // The whole resolution list is checked before any control line is set.
    if (!Calibratable(ResolutionsOf(resolution, source), source)) return status::CalibrationComputeFailed;
    Controller& device = engine.device;
    // Nothing has been calibrated when the scanner cannot even be prepared;
    // that must not read as success.
    if (!device.setControlLine(11, 1)) return status::Register60Failed;
    if (!device.setRegisterField(0x60, 0, 0, 1)) return status::Register60Failed;
    if (!device.setControlLine(15, 1)) return status::Register60Failed;

    if (StatusCode st = Calibrate(engine, resolution, source); st != status::Ok) return st;

    // The calibration is saved; a line that does not drop is no failure of it.
    if (!device.setControlLine(15, 0)) return status::Ok;
    if (!device.setRegisterField(0x60, 0, 0, 0)) return status::Register60Failed;
    (void)device.setControlLine(11, 0);
    return status::Ok;
}

bool CalibrateForRequest(ScannerEngine& engine, int32_t type, int32_t mode, int32_t resolution,
                         uint16_t lastXResolution, StatusCode& result) {
    // Only the low byte of mode selects the case, so mode 257 acts as mode 1.
    const uint8_t kind = static_cast<uint8_t>(mode);
    switch (kind) {
    case 0:
    case 1:
        // Any nonzero type means film, so a film request with resolution 0 covers the whole film
        // set in one run.
        result = RunCalibration(engine, ToResolution(resolution), type != 0 ? kFilmSource : kDocumentSource);
        return true;
    case 2:
        if (type == 0) {
            // Runs 600, 1200 and 4800 dpi in turn and stops at the first failure. result holds the
            // status of the last run, so it is Ok only when all three succeeded.
            for (uint16_t r : kDocumentSet) {
                result = RunCalibration(engine, r, kDocumentSource);
                if (result != status::Ok) break;
            }
            return true;
        }
        if (type == 1 || type == 3) {
            // Resolution 0 makes RunCalibration calibrate all four film resolutions in one call.
            result = RunCalibration(engine, 0, kFilmSource);
            return true;
        }
        return false;
    case 3: {
        if (type == 0) {
            // The resolution derives from the last scan's X resolution, and the bool picks the
            // document or film mapping. A mapped value above 0xFFFF saturates and is then rejected
            // by Calibratable's layout check.
            const uint32_t r = CalibrationResolutionFor(lastXResolution, true);
            result = RunCalibration(engine, ToResolution(r), kDocumentSource);
            return true;
        }
        if (type == 1 || type == 3) {
            const uint32_t r = CalibrationResolutionFor(lastXResolution, false);
            result = RunCalibration(engine, ToResolution(r), kFilmSource);
            return true;
        }
        return false;
    }
    // Unknown modes, like unknown types in modes 2 and 3, leave result untouched and return false.
    default: return false;
    }
}

}  // namespace zrt
