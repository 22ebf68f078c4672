/*
 * Starts a scan in order. It refuses while a reader runs, computes line counts, raises the control
 * lines and drops any stale blend. An infrared replay then only opens its file. Any other scan
 * loads cached shading, takes a fresh dark reference, feeds the carriage to the start point,
 * positions film, programs and starts the controller, and finally installs the ring, filter and
 * line buffer before starting the reader thread. Each step returns its first failure status and
 * leaves the later steps undone.
 */
#include "engine/pipeline/scan_start.h"

#include <algorithm>
#include <new>

#include "engine/calibration/measure_reference.h"
#include "engine/calibration/reference_set.h"
#include "engine/calibration/shading_cache.h"
#include "engine/calibration/shading_compute.h"
#include "engine/motion/carriage_motion.h"
#include "engine/motion/scan_programming.h"
#include "engine/motion/scan_timing.h"
#include "engine/pipeline/film_positioning.h"
#include "engine/pipeline/infrared_file.h"
#include "engine/pipeline/line_filter.h"
#include "engine/pipeline/reader_thread.h"
#include "engine/pipeline/scan_parameters.h"
#include "engine/pipeline/scan_ring.h"

namespace zrt {
namespace {

// A film window taller than this is read in segments, and each whole segment adds kOverlapLines
// raw lines to the count.
constexpr uint32_t kSegmentUnits = 7376;  // 1/4800 inch of film per segment
constexpr uint32_t kOverlapLines = 10;
constexpr uint32_t kDocumentPixels = 40832;  // a 4800 dpi document line
constexpr uint32_t kFilmPixels = 6400;       // a 4800 dpi film line

// Pixels of the shading tables at `cal`; resolutions above 4800 use the
// full 4800 dpi table rather than dividing by zero.
uint32_t ShadingPixels(uint32_t full, uint32_t cal) {
    // Example: cal 600 gives step 8, so 6400 film pixels become 800. A cal above 4800 gives step
    // 0, which is treated as 1.
    uint32_t step = 4800 / cal;
    return full / (step == 0 ? 1 : step);
}

// Step 8: a fresh dark reference against the cached white.
StatusCode RefreshShading(ScannerEngine& engine) {
    const ScanConfig& c = engine.config;
    bool document = c.Source == LightSource::Document;
    uint32_t cal = CalibrationResolutionFor(c.XRes, document);
    // A zero calibration resolution fails before any carriage motion.
    if (cal == 0) {
        return status::ShadingPrepareFailed;
    }
    StatusCode st = HomeAndVerify(engine);
    if (st != status::Ok) {
        return st;
    }
    // Document passes measure at XRes, except 2400, which measures at 4800. Film passes measure at
    // the calibration resolution.
    uint16_t passResolution = static_cast<uint16_t>(document ? (c.XRes == 2400 ? 4800 : c.XRes) : cal);
    ChannelExposure darkExposure;
    ReferenceSet dark = SetOf(engine.shading.ShadingOffset);
    st = MeasureReference(engine, passResolution, c.Source, c.Depth, darkExposure, true, ReferenceSet{}, dark);
    if (st != status::Ok) {
        return st;
    }
    uint32_t p = ShadingPixels(document ? kDocumentPixels : kFilmPixels, cal);
    // This size check guards the copy below and the sub-block move, which both work on p entries
    // per table.
    if (!engine.shading.allPresent() || p > kShadingEntries) {
        return status::ShadingPrepareFailed;
    }
    if (document && (c.XRes == 75 || c.XRes == 150 || c.XRes == 300)) {
        // k is 3, 2 or 1 for 75, 150 or 300 dpi, and the call runs only when (k + 1) * p entries
        // fit in a table.
        unsigned k = c.XRes == 75 ? 3 : c.XRes == 150 ? 2 : 1;
        if (size_t{k + 1} * p <= kShadingEntries) {
            for (unsigned ch = 0; ch < 3; ++ch) {
                MoveSubBlockToFront(engine.shading.ShadingOffset[ch].data(), p, k);
            }
        }
    }
    // The gain tables start from the cached white copy for all four channels before ComputeShading
    // combines them with the dark reference over p pixels. Any film source is computed as
    // FilmInfrared.
    for (unsigned ch = 0; ch < 4; ++ch) {
        std::copy_n(engine.shading.ShadingWhiteCopy[ch].begin(), p, engine.shading.ShadingGain[ch].begin());
    }
    ComputeShading(p, document ? LightSource::Document : LightSource::FilmInfrared,
                   SetOf(engine.shading.ShadingGain).channel, dark.channel);
    return status::Ok;
}

void ScaleFilmExposure(const ScanConfig& c, ChannelExposure& exposure) {
    const uint16_t gains[3] = {c.GainR, c.GainG, c.GainB};
    for (unsigned k = 0; k < 3; ++k) {
        // Gains are fixed point with 4096 as unity. Example: a gain of 6144 turns an exposure of
        // 1000 into (1000 * 6144) >> 12 = 1500.
        exposure.exposure[k] = static_cast<uint16_t>((uint32_t{exposure.exposure[k]} * gains[k]) >> 12);
    }
}

StatusCode ProgramAndStart(ScannerEngine& engine, uint32_t feedSteps, const ChannelExposure& exposure) {
    const ScanConfig& c = engine.config;
    // 8-bit scans program one line more than progress.Lines. Gamma is on for every depth except
    // 48.
    const ScanSetup setup{
        .xDpi = c.XRes,
        .yDpi = c.YRes,
        .depth = c.Depth,
        .source = c.Source,
        .feedSteps = static_cast<int32_t>(feedSteps),
        .xStart = c.OriginX,
        .width = c.WidthUnits,
        .lines = c.Depth == 8 ? engine.progress.Lines + 1 : engine.progress.Lines,
        .channels = c.Channels,
        .busSpeed = static_cast<uint8_t>(engine.device.BusSpeed),
        .exposure = &exposure,
        .shadingOn = 1,
        .timingVariant = c.TimingVariant,
        .gammaOn = c.Depth != 48 ? 1u : 0u,
    };
    ProgramScan(engine, setup, ScanKind::Normal);
    engine.ExposureMultiplier = 4096;
    if (!engine.device.setControlLine(6, 1)) {
        return status::ScanLine6Failed;
    }
    StatusCode st = StartEngine(engine);
    if (st != status::Ok) {
        return st;
    }
    if (!engine.device.prepareImageRead()) {
        return status::ScanPrepareReadFailed;
    }
    return status::Ok;
}

// Steps 19-21. Nothing runs without its ring and filter.
StatusCode CreateScanObjects(ScannerEngine& engine) {
    ScanProgress& progress = engine.progress;
    // The ring, filter and line buffer are all built before any is installed, so an allocation
    // failure leaves engine.scan as it was.
    uint32_t length = progress.RawLineBytes + progress.RawLineExtra;
    auto ring = std::unique_ptr<ScanRing>(new (std::nothrow) ScanRing(kScanRingCapacity));
    if (ring == nullptr || !ring->ok()) {
        return status::OutOfMemory;
    }
    FilterChoice choice = ChooseFilter(engine.config);
    auto filter = std::unique_ptr<LineFilter>(new (std::nothrow) LineFilter(
        length, progress.RawLineExtra, progress.RawLinesLeft, choice.kind, choice.strength));
    if (filter == nullptr || !filter->ok()) {
        return status::OutOfMemory;
    }
    try {
        // assign may throw bad_alloc; it is reported as OutOfMemory, like the nothrow allocations
        // above.
        engine.scan.LineBuffer.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return status::OutOfMemory;
    }
    engine.scan.Ring = std::move(ring);
    engine.scan.Filter = std::move(filter);
    // The flag is cleared before the thread starts, because the reader returns at once if it finds
    // it set.
    progress.StopRequest.store(0);
    return CreateReaderThread(engine) ? status::Ok : status::ReaderThreadFailed;
}

// Steps 1-3. A failed control line means no scan runs, which the caller
// must be told.
StatusCode RaiseScanLines(ScannerEngine& engine) {
    if (!engine.device.setControlLine(11, 1)) {
        return status::ScanLine6Failed;
    }
    if (!engine.device.setRegisterField(0x60, 0, 0, 1)) {
        return status::Register60Failed;
    }
    if (!engine.device.setControlLine(15, 1)) {
        return status::ScanLine6Failed;
    }
    return status::Ok;
}

StatusCode StartDeviceScan(ScannerEngine& engine) {
    ScanConfig& c = engine.config;
    ChannelExposure exposure;
    // exposure is filled here and later scaled by the channel gains for film before the controller
    // is programmed.
    if (!LoadShadingCache(engine, c.XRes, c.Source, exposure, true)) {
        return status::ShadingPrepareFailed;
    }
    StatusCode st = RefreshShading(engine);
    if (st != status::Ok) {
        return st;
    }
    MotorTiming timing =
        LookupScanTiming(engine, c.Source, static_cast<uint8_t>(engine.device.BusSpeed), c.Depth, c.Channels, c.YRes);
    // The same distance is fed now and is also passed to ProgramAndStart as feedSteps.
    uint32_t distance = StartDistance(c, timing.ramp[0].len, engine.OriginOffset);
    st = FeedToScanStart(engine, distance);
    if (st != status::Ok) {
        return st;
    }
    // At 1200 dpi and above, the high-resolution drive is engaged. FinishScan releases it when
    // engine.highResDriveEngaged is set.
    if (c.YRes >= 1200) {
        st = SetHighResolutionDrive(engine, 1);
        if (st != status::Ok) {
            return st;
        }
    }
    if (IsFilm(c.Source)) {
        st = PositionFilm(engine);
        if (st != status::Ok) {
            return st;
        }
        ScaleFilmExposure(c, exposure);
    }
    st = ProgramAndStart(engine, distance, exposure);
    if (st != status::Ok) {
        return st;
    }
    return CreateScanObjects(engine);
}

}  // namespace

ScanLineCounts ComputeLineCounts(const ScanConfig& config) {
    ScanLineCounts counts;
    uint32_t n = config.HeightUnits * config.YRes / 4800;
    counts.lines = counts.rawLinesLeft = n;
    if (IsFilm(config.Source) && config.HeightUnits > kSegmentUnits) {
        uint32_t s = kSegmentUnits * config.YRes / 4800;
        counts.split = 1;
        counts.lines = s;
        counts.rawLinesLeft = s == 0 ? n : n + kOverlapLines * (n / s);
    }
    return counts;
}

uint32_t StartDistance(const ScanConfig& config, uint16_t tableLength, uint16_t originOffset) {
    // y0 is OriginY in 1/1200 inch. From 1200 dpi up, the table length is subtracted in 1/1200
    // units, and at 9600 dpi it is also halved. Below 1200 dpi it is subtracted as is. Example:
    // OriginY 9600, table 400, offset 50 give 2050 at 600 dpi and 2350 at 1200 dpi.
    uint32_t y0 = config.OriginY * 1200 / 4800;
    uint32_t l = tableLength;
    if (config.YRes == 9600) {
        return y0 - ((l * 1200 / 4800) / 2) + originOffset;
    }
    if (config.YRes >= 1200) {
        return y0 - l * 1200 / 4800 + originOffset;
    }
    return y0 + originOffset - l;
}

FilterChoice ChooseFilter(const ScanConfig& c) {
    // The default is kind = Depth and strength 0. Film with FilmOption 0 and AG data returns
    // early. Document scans below 48 bits get strength 0x14 under 4800 dpi and 0x01 at 4800 dpi.
    FilterChoice choice{c.Depth, 0};
    if (IsFilm(c.Source) && c.FilmOption == 0 && c.UseAG != 0) {
        // The four-plane film filter reads 16-bit samples; a 24-bit film
        // line is delivered as scanned.
        if (c.Depth == 48) {
            choice = {64, 0x16};
        }
        return choice;
    }
    if (c.Source == LightSource::Document && c.Depth != 48) {
        choice.strength = c.XRes < 4800 ? 0x14 : 0x01;
    }
    return choice;
}

StatusCode StartScan(ScannerEngine& engine) {
    if (ReaderRunning(engine.progress)) {
        return status::DeviceActive;
    }
    ScanConfig& c = engine.config;
    ScanLineCounts counts = ComputeLineCounts(c);
    // Replay is exempt from the whole-line check because it starts no device scan.
    if (c.Source != LightSource::InfraredReplay && counts.lines == 0) {
        return status::NoScanActive;  // a window without a whole line
    }
    StatusCode st = RaiseScanLines(engine);
    if (st != status::Ok) {
        return st;
    }
    // A blend left by a scan that ended early belongs to no later scan.
    std::vector<uint8_t>().swap(engine.request.BlendLines);
    engine.request.BlendCount = 0;
    if (c.Source == LightSource::InfraredReplay) {
        OpenInfraredFile(engine, 1);
        return status::Ok;
    }
    if (c.Source == LightSource::FilmInfrared) {
        OpenInfraredFile(engine, 0);
    }
    ScanProgress& progress = engine.progress;
    // progress is written only after the replay branch, so a replay leaves the previous counts in
    // place.
    progress.Lines = counts.lines;
    progress.RawLinesLeft = counts.rawLinesLeft;
    progress.ReadCalls = 0;
    progress.Split = counts.split;
    return StartDeviceScan(engine);
}

}  // namespace zrt
