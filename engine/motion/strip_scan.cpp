// Strip scans into host memory and the two measurements built on them.
#include <algorithm>
#include <new>

#include "engine/core/scanner_engine.h"
#include "engine/motion/carriage_motion.h"
#include "engine/motion/scan_programming.h"
#include "platform/clock.h"

namespace zrt {
namespace {

// A single read asks for at most this many bytes; the value is a multiple of 16, so the masking
// below keeps it.
constexpr uint32_t kLargestBlock = 0xEFF0;
// A strip whose data stop arriving for this long is given up (10 ms polls).
constexpr unsigned kStallPolls = 6000;

// Every strip feeds 4 steps, uses one resolution for x and y, sets stripTiming and turns gamma on
// except at depth 48; negative xStart and width become 0.
ScanSetup StripSetup(const ScannerEngine& engine, const StripCapture& capture) {
    return ScanSetup{
        .xDpi = capture.dpi,
        .yDpi = capture.dpi,
        .depth = capture.depth,
        .source = capture.source,
        .feedSteps = 4,
        .xStart = static_cast<uint32_t>(std::max(capture.xStart, 0)),
        .width = static_cast<uint32_t>(std::max(capture.width, 0)),
        .lines = static_cast<uint32_t>(capture.lines),
        .channels = capture.channels,
        .busSpeed = capture.busSpeed,
        .exposure = &capture.exposure,
        .shadingOn = capture.shadingOn ? 1u : 0u,
        .holdCarriage = capture.holdCarriage ? 1u : 0u,
        .timingVariant = engine.config.TimingVariant,
        .gammaOn = capture.depth != 48 ? 1u : 0u,
        .stripTiming = 1,
    };
}

// Reads exactly raw.size() bytes; the controller's count of waiting data
// never makes a read run past the buffer. Requests are whole 16-byte
// blocks, so a tail shorter than one block goes through a scratch block.
StatusCode ReadStrip(Controller& device, std::vector<uint8_t>& raw) {
    size_t done = 0;
    unsigned idlePolls = 0;
    while (done < raw.size()) {
        uint32_t words = 0;
        if (!device.readRegisterTriple(0xA5, words)) return status::MemoryScanCountFailed;
        // The count register holds 16-bit words, so doubling gives bytes.
        const uint64_t available = uint64_t{words} * 2;
        const size_t left = raw.size() - done;
        // The smallest of the data waiting, the block limit and the bytes left, rounded down to
        // 16: 100 waiting with 5000 left gives 96.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>({available, kLargestBlock, left}) & ~uint64_t{15});
        // A tail read happens only when fewer than 16 bytes remain and a full block is waiting;
        // the scratch block takes 16 and only `left` are kept.
        const bool tail = chunk == 0 && left < 16 && available >= 16;
        if (chunk == 0 && !tail) {
            // 6000 idle polls of 10 ms is about a minute; any progress resets the count.
            if (++idlePolls >= kStallPolls) return status::MemoryScanReadFailed;
            platform::SleepMs(10);
            continue;
        }
        idlePolls = 0;
        if (tail) {
            uint8_t block[16];
            if (!device.readImageData(block, sizeof block)) return status::MemoryScanReadFailed;
            std::copy_n(block, left, raw.begin() + static_cast<long>(done));
            done += left;
            continue;
        }
        if (!device.readImageData(raw.data() + done, static_cast<uint32_t>(chunk))) {
            return status::MemoryScanReadFailed;
        }
        done += chunk;
    }
    return status::Ok;
}

// The controller pads every plane row; keep the first data bytes of each.
void RemovePadding(const std::vector<uint8_t>& raw, std::vector<uint8_t>& result, size_t planeRows, size_t rawRowBytes,
                   size_t dataRowBytes) {
    // Each plane row keeps its first dataRowBytes and drops the padding after them.
    for (size_t k = 0; k < planeRows; ++k) {
        std::copy_n(raw.begin() + k * rawRowBytes, dataRowBytes, result.begin() + k * dataRowBytes);
    }
}

}  // namespace

StatusCode ScanToMemory(ScannerEngine& engine, const StripCapture& capture, std::vector<uint8_t>& out) {
    const int32_t lines = capture.lines;
    const uint8_t channels = capture.channels;
    // Zero channels would divide by zero when the padding is removed; both cases report
    // OutOfMemory.
    if (lines < 0 || channels == 0) return status::OutOfMemory;
    Controller& device = engine.device;
    const ScanSetup setup = StripSetup(engine, capture);
    if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
    if (StatusCode s = WaitControllerIdle(engine)) return s;
    ProgramScan(engine, setup, capture.kind);  // StartEngine reports for both
    if (!device.setControlLine(6, 1)) return status::MemoryScanSetLine6Failed;
    if (StatusCode s = StartEngine(engine)) return s;
    if (!device.prepareImageRead()) return status::MemoryScanPrepareFailed;

    // Per-line sizes across all channels, left in engine.progress by ProgramScan.
    const size_t dataBytes = engine.progress.RawLineBytes;
    const size_t rawBytes = dataBytes + engine.progress.RawLineExtra;
    std::vector<uint8_t> raw;
    try {
        raw.resize(rawBytes * static_cast<size_t>(lines));
    } catch (const std::bad_alloc&) {
        return status::OutOfMemory;
    }
    if (StatusCode s = ReadStrip(device, raw)) return s;

    std::vector<uint8_t> result;
    try {
        result.resize(dataBytes * static_cast<size_t>(lines));
    } catch (const std::bad_alloc&) {
        return status::MemoryScanBufferFailed;
    }
    // With 3 channels, 900 data bytes and 48 padding bytes, each raw plane row is 316 bytes of
    // which 300 are kept.
    RemovePadding(raw, result, static_cast<size_t>(lines) * channels, rawBytes / channels, dataBytes / channels);
    // Swapping with an empty vector releases the raw buffer's memory before the carriage moves.
    std::vector<uint8_t>().swap(raw);
    out = std::move(result);

    if (!device.setControlLine(6, 0)) return status::MemoryScanClearLine6Failed;
    // With homeAfter the carriage returns home once the current motion ends.
    if (capture.homeAfter) {
        if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
        if (StatusCode s = ReturnHome(engine, 0, 0)) return s;
    }
    if (StatusCode s = WaitMotionEnd(engine, 0)) return s;
    if (!device.setRegisterField(0x80, 1, 1, 1)) return status::MemoryScanSet80Failed;
    return status::Ok;
}

namespace {

// The origin strip is 128 lines at 300 dpi.
constexpr int32_t kOriginLines = 128;
constexpr size_t kOriginColumns = 118;  // pixels of the first plane
constexpr int kEdgeDrop = 50;

// Averages, over the columns that show one, the first line where the
// brightness drops by more than kEdgeDrop between the lines two apart.
bool FindEdgeLine(const std::vector<uint8_t>& strip, size_t lineBytes, uint32_t& average) {
    uint32_t sum = 0;
    uint32_t count = 0;
    for (size_t c = 0; c < kOriginColumns; ++c) {
        for (int32_t i = 1; i <= kOriginLines - 2; ++i) {
            const int above = strip[(i - 1) * lineBytes + c];
            const int below = strip[(i + 1) * lineBytes + c];
            if (above - below > kEdgeDrop) {
                sum += static_cast<uint32_t>(i);
                ++count;
                break;
            }
        }
    }
    if (count == 0) return false;
    average = sum / count;
    return true;
}

}  // namespace

StatusCode FindOrigin(ScannerEngine& engine, int16_t& out) {
    out = 0;
    ChannelExposure exposure;
    // Each of the three colour exposures is 2800; the fourth value is 1.
    exposure.exposure = {2800, 2800, 2800, 1};
    std::vector<uint8_t> strip;
    const StripCapture capture{
        .dpi = 300, .lines = kOriginLines, .xStart = 19520, .width = 1890, .exposure = exposure, .homeAfter = true};
    if (StatusCode s = ScanToMemory(engine, capture, strip)) {
        return s;
    }
    // A strip narrower than 118 bytes per line cannot be searched and reports OriginNotFound.
    const size_t lineBytes = strip.size() / kOriginLines;
    uint32_t average = 0;
    if (lineBytes < kOriginColumns || !FindEdgeLine(strip, lineBytes, average)) {
        return status::OriginNotFound;
    }
    // Lines at 300 dpi to motor steps, plus the fixed distance from the
    // edge to the origin and 3.2 mm at 1200 dpi.
    out = static_cast<int16_t>(average * 1200.0 / 300 + 132 + 151.1811023622047685);
    return status::Ok;
}

StatusCode CheckFilmLamp(ScannerEngine& engine) {
    // Every gamma slot is overwritten with a 65536-entry identity ramp before the capture, and it
    // stays that way afterwards.
    for (std::vector<uint16_t>& slot : engine.gamma.slot) {
        slot.resize(65536);
        for (uint32_t k = 0; k < 65536; ++k) slot[k] = static_cast<uint16_t>(k);
    }
    ChannelExposure exposure;
    exposure.exposure = {4000, 4000, 4000, 1};
    std::vector<uint8_t> strip;
    constexpr int32_t kLines = 250;
    const StripCapture capture{.dpi = 75,
                               .lines = kLines,
                               .xStart = 1600,
                               .width = 2880,
                               .source = LightSource::FilmLamp,
                               .exposure = exposure,
                               .homeAfter = true};
    if (StatusCode s = ScanToMemory(engine, capture, strip)) {
        return s;
    }
    constexpr size_t kPixels = 45;
    const size_t lineBytes = strip.size() / kLines;
    // Each line needs at least 135 bytes for three planes of 45 pixels.
    if (lineBytes < 3 * kPixels) return status::FilmLampTooDark;
    // Lines 200-229 lie well inside the lit film window.
    for (size_t plane = 0; plane < 3; ++plane) {
        uint32_t sum = 0;
        for (size_t line = 200; line < 230; ++line) {
            // The three planes are read as consecutive 45-byte runs within a line.
            const uint8_t* row = strip.data() + line * lineBytes + plane * kPixels;
            for (size_t p = 0; p < kPixels; ++p) sum += row[p];
        }
        // 1350 is 30 lines times 45 pixels, so this is the plane's mean; any plane averaging below
        // 200 fails the check.
        if (sum / 1350 < 200) return status::FilmLampTooDark;
    }
    return status::Ok;
}

}  // namespace zrt
