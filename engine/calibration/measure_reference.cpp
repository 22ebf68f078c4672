/*
 * Runs one dark or white calibration pass and stores its per-pixel average in a reference set. A
 * white pass first calls SearchExposure, which also rewrites the engine's shading tables. A dark
 * pass sets minimal exposures and holds the carriage. The captured strip is converted to 16-bit
 * samples, each column gets a trimmed mean, and each channel plane is copied into the target set.
 * A document dark pass at 600 dpi goes at its line-period sub-block offset.
 */
#include "engine/calibration/measure_reference.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/calibration/calibration_geometry.h"
#include "engine/calibration/column_average.h"
#include "engine/calibration/exposure_search.h"
#include "engine/core/scanner_engine.h"
#include "engine/core/shared_state.h"
#include "engine/motion/carriage_motion.h"

namespace zrt {
namespace {

// The averaged line: `lines` lines of 16-bit little-endian samples.
bool AverageStrip(const std::vector<uint8_t>& strip, uint16_t lines, uint32_t samplesPerLine, bool dark,
                  std::vector<uint16_t>& averaged) {
    // Allocation failure is reported as false rather than thrown. The caller has already checked
    // that the strip holds lines × samplesPerLine × 2 bytes.
    try {
        std::vector<uint16_t> samples(size_t(lines) * samplesPerLine);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>(strip[2 * i] | (strip[2 * i + 1] << 8));
        averaged.assign(samplesPerLine, 0);
        AverageColumns(averaged.data(), samples.data(), lines, samplesPerLine, dark);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

PassJob PassJobFor(uint16_t resolution, bool dark, uint8_t depth) {
    PassJob job{ScanKind::Normal, resolution};
    // Low-resolution dark passes run at 600 dpi with a shortened line period. The 1200 dpi check
    // below still uses the requested resolution.
    if (dark && resolution == 300) job = {ScanKind::HalfLinePeriod, 600};
    if (dark && resolution == 150) job = {ScanKind::QuarterLinePeriod, 600};
    if (dark && resolution == 75) job = {ScanKind::EighthLinePeriod, 600};
    if (resolution >= 1200) job.kind = dark ? ScanKind::DarkHighResolution : ScanKind::WhiteHighResolution;
    job.kind = AtMeasuringDepth(job.kind, depth);
    return job;
}

StatusCode MeasureReference(ScannerEngine& engine, uint16_t resolution, LightSource source, uint8_t depth,
                            ChannelExposure& exposure, bool dark, const ReferenceSet& whiteSet,
                            const ReferenceSet& darkSet) {
    const StatusCode prepared =
        dark ? SetDarkExposure(exposure) : SearchExposure(engine, exposure, resolution, source, darkSet);
    if (prepared != status::Ok) return prepared;

    const CalibrationGeometry geometry = GeometryFor(source, SharedState().FAUScanPosition);
    const uint16_t lines = dark ? kDarkPassLines : kWhitePassLines;
    const PassJob job = PassJobFor(resolution, dark, depth);
    const bool document = IsDocument(source);
    // Pixel count at the capture resolution. A 600 dpi document pass gives 600 × 40832 / 4800 =
    // 5104 pixels.
    const uint32_t pixels = uint32_t(job.resolution) * uint32_t(geometry.width) / 4800;
    // Only a document dark pass at 600 dpi uses a sub-block. Its index from LinePeriodHalvings
    // places the data at subBlock × pixels, inside the 4P dark area.
    const unsigned subBlock = (document && dark && job.resolution == 600) ? LinePeriodHalvings(job.kind) : 0;
    const ReferenceSet& target = dark ? darkSet : whiteSet;
    const uint8_t planes = document ? 3 : 4;
    for (uint8_t ch = 0; ch < planes; ++ch)
        if (target.channel[ch] == nullptr) return status::OutOfMemory;
    // The last sub-block must still fit in a table of kShadingEntries.
    if (size_t(subBlock + 1) * pixels > kShadingEntries) return status::OutOfMemory;

    std::vector<uint8_t> strip;
    StripCapture capture = CalibrationStrip(geometry, static_cast<uint8_t>(engine.device.BusSpeed), job.resolution,
                                            lines, source, exposure);
    // Dark passes hold the carriage, while white passes let it move across the strip.
    capture.holdCarriage = dark;
    capture.kind = job.kind;
    const StatusCode scanned = ScanToMemory(engine, capture, strip);
    if (scanned != status::Ok) return scanned;

    // RawLineBytes is taken from the engine after the capture, because it describes the line just
    // scanned.
    const uint32_t samplesPerLine = engine.progress.RawLineBytes / 2;
    if (strip.size() < size_t(lines) * samplesPerLine * 2) return status::MemoryScanReadFailed;
    std::vector<uint16_t> averaged;
    if (!AverageStrip(strip, lines, samplesPerLine, dark, averaged)) return status::OutOfMemory;

    const uint32_t planeSamples = samplesPerLine / geometry.channels;
    // The averaged line is planar, so channel ch starts at ch × planeSamples. The copy is clipped
    // to the shorter of the plane and the calibration line.
    const uint32_t copied = std::min(pixels, planeSamples);
    for (uint8_t ch = 0; ch < planes; ++ch)
        std::copy_n(averaged.begin() + size_t(ch) * planeSamples, copied,
                    target.channel[ch] + size_t(subBlock) * pixels);
    return status::Ok;
}

}  // namespace zrt
