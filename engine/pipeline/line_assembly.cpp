#include "engine/pipeline/line_assembly.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/pipeline/infrared_file.h"
#include "engine/pipeline/line_filter.h"
#include "engine/pipeline/line_kernels.h"
#include "engine/pipeline/scan_ring.h"
#include "engine/pipeline/scan_stop.h"
#include "platform/clock.h"

namespace zrt {
namespace {

constexpr uint32_t kBlendLineCount = 10;

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

bool HasWideSamples(uint8_t depth) { return depth != 8 && depth != 24; }

bool EnsureSize(std::vector<uint8_t>& buffer, size_t size) {
    if (buffer.size() >= size) {
        return true;
    }
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BypassesFilter(const ScannerEngine& engine) {
    const ScanConfig& c = engine.config;
    if (IsFilm(c.Source) && (c.FilmOption != 0 || c.UseAG == 0)) {
        return true;
    }
    if (IsDocument(c.Source) && c.Depth == 48) {
        return true;
    }
    return engine.scan.Filter == nullptr;
}

// Waits for a whole raw line; a failed wait ends the scan.
bool AwaitRawLine(ScannerEngine& engine) {
    if (WaitForRawLine(engine)) {
        return true;
    }
    FinishScan(engine);
    return false;
}

bool TakeRawLine(ScannerEngine& engine, uint8_t* buffer, uint32_t length) {
    return AwaitRawLine(engine) && engine.scan.Ring->take(buffer, length) == 0;
}

// Steps 2 and 3: the raw line of this output line, through the filter or
// not. `line` is then the line in the engine's buffer or the filter's slot.
bool FetchRawLine(ScannerEngine& engine, const uint8_t*& line, uint32_t length) {
    if (BypassesFilter(engine) || (engine.scan.Filter->threeLine() && engine.scan.Filter->held() == 0)) {
        if (!EnsureSize(engine.scan.LineBuffer, length)) {
            return false;
        }
        line = engine.scan.LineBuffer.data();
    }
    if (BypassesFilter(engine)) {
        return TakeRawLine(engine, engine.scan.LineBuffer.data(), length);
    }
    LineFilter& filter = *engine.scan.Filter;
    if (filter.threeLine() && filter.held() == 0) {
        // The first output line is the first raw line as taken; the filter
        // also needs the line below it before it can smooth the next one.
        uint8_t* first = engine.scan.LineBuffer.data();
        if (!TakeRawLine(engine, first, length)) {
            return false;
        }
        filter.push(first);
        if (engine.progress.RawLinesLeft <= 1) {
            return true;  // a one-line scan has no line below
        }
        if (!AwaitRawLine(engine)) {
            return false;
        }
        return engine.scan.Ring->take(filter.pushSlot(), length) == 0;
    }
    if (filter.threeLine() && engine.progress.RawLinesLeft == 1) {
        std::memset(filter.pushSlot(), 0, length);
        line = filter.emitLine();
        return true;
    }
    if (!AwaitRawLine(engine)) {
        return false;
    }
    // The filter reads the raw line where it lies in the ring, or, where it
    // wraps round the ring's end, from its slot after a take.
    ScanRing& ring = *engine.scan.Ring;
    if (const uint8_t* raw = ring.peek(length)) {
        line = filter.emitLineFrom(raw);
        ring.drop(length);
        return true;
    }
    if (ring.take(filter.pushSlot(), length) != 0) {
        return false;
    }
    line = filter.emitLine();
    return true;
}

const uint16_t* GammaTable(const ScannerEngine& engine, unsigned channel) {
    const std::vector<uint16_t>& slot = engine.gamma.slot[channel];
    return slot.size() == 65536 ? slot.data() : nullptr;
}

// The planes of a raw line: plane j starts at j times the full plane (its
// pad samples at the end are simply not read).
struct Planes {
    const uint8_t* at[4] = {};
    uint32_t samples = 0;  // valid samples of each
};

Planes PlanesOf(const uint8_t* line, const ScanProgress& progress, uint32_t channels, bool wideSamples) {
    Planes planes;
    uint32_t full = (progress.RawLineBytes + progress.RawLineExtra) / channels;
    for (uint32_t j = 0; j < channels && j < 4; ++j) planes.at[j] = line + size_t{j} * full;
    uint32_t valid = progress.RawLineBytes / channels;
    planes.samples = wideSamples ? valid / 2 : valid;
    return planes;
}

uint16_t BlackOffsetFloor(const ScanConfig& config) {
    if (config.Source == LightSource::Document) {
        return 0;
    }
    return RemoveBlackOffset(0, config.FilmOption);
}

// Planar samples to interleaved pixels of at most three samples.
void InterleaveSamples(const ScanConfig& config, uint8_t* dst, const Planes& planes) {
    uint32_t channels = config.Channels == 0 ? 1 : config.Channels;
    uint32_t k = channels < 3 ? channels : 3;
    size_t cnt = planes.samples;
    if (!HasWideSamples(config.Depth)) {
        if (k == 1) {
            std::memcpy(dst, planes.at[0], cnt);
        } else if (k == 3) {
            kernels::InterleaveBytes(dst, planes.at[0], planes.at[1], planes.at[2], cnt);
        } else {
            for (size_t i = 0; i < cnt; ++i)
                for (uint32_t j = 0; j < k; ++j) dst[i * k + j] = planes.at[j][i];
        }
        return;
    }
    uint16_t floor = BlackOffsetFloor(config);
    if (k == 1 && floor == 0) {
        std::memcpy(dst, planes.at[0], 2 * cnt);
        return;
    }
    if (k == 3 && reinterpret_cast<uintptr_t>(dst) % alignof(uint16_t) == 0) {
        kernels::InterleaveWords(dst, planes.at[0], planes.at[1], planes.at[2], cnt, floor);
        return;
    }
    for (uint32_t j = 0; j < k; ++j) {
        for (size_t i = 0; i < cnt; ++i) {
            uint16_t v = Load16(planes.at[j] + 2 * i);
            if (floor != 0) {
                v = RemoveBlackOffset(v, config.FilmOption);
            }
            Store16(dst + 2 * (i * k + j), v);
        }
    }
}

// Step 7 for 48-bit lines without all three tables: those there are, and
// film pixels in reverse order.
void ApplyGamma48(const ScannerEngine& engine, uint8_t* line, uint32_t pixels) {
    for (unsigned ch = 0; ch < 3; ++ch) {
        const uint16_t* table = GammaTable(engine, ch);
        if (table == nullptr) {
            continue;  // no tables yet: identity
        }
        for (uint32_t p = 0; p < pixels; ++p) {
            uint8_t* sample = line + 6 * size_t{p} + 2 * ch;
            Store16(sample, table[Load16(sample)]);
        }
    }
    if (IsDocument(engine.config.Source)) {
        return;  // document lines keep their pixel order
    }
    for (uint32_t a = 0, b = pixels; a + 1 < b; ++a, --b) {
        uint8_t tmp[6];
        std::memcpy(tmp, line + 6 * size_t{a}, 6);
        std::memcpy(line + 6 * size_t{a}, line + 6 * size_t{b - 1}, 6);
        std::memcpy(line + 6 * size_t{b - 1}, tmp, 6);
    }
}

StatusCode ReadSplitLines(ScannerEngine& engine, uint8_t* dst, uint32_t count, uint32_t lineBytes) {
    ScanProgress& progress = engine.progress;
    ScanRequest& request = engine.request;
    uint32_t s = progress.Lines;
    uint32_t calls = progress.ReadCalls;
    if (calls != 0 && s > kBlendLineCount && calls >= s - kBlendLineCount && (calls - s + kBlendLineCount) % s == 0) {
        try {
            request.BlendLines.assign(size_t{kBlendLineCount} * lineBytes, 0);
        } catch (const std::bad_alloc&) {
            return status::BlendLinesFailed;
        }
        for (uint32_t i = 0; i < kBlendLineCount; ++i) {
            if (!AssembleLine(engine, request.BlendLines.data() + size_t{i} * lineBytes)) {
                return status::BlendLinesFailed;
            }
        }
        progress.ReadCalls += kBlendLineCount;
        request.BlendCount = kBlendLineCount;
    }
    progress.ReadCalls += 1;
    bool wide = HasWideSamples(engine.config.Depth);
    for (uint32_t i = 0; i < count / lineBytes; ++i) {
        uint8_t* line = dst + size_t{i} * lineBytes;
        if (!AssembleLine(engine, line)) {
            return status::DeliverLineFailed;
        }
        if (request.BlendCount == 0) {
            continue;
        }
        uint32_t w = request.BlendCount;
        const uint8_t* kept = request.BlendLines.data() + size_t{kBlendLineCount - w} * lineBytes;
        BlendLine(line, kept, lineBytes, w, wide);
        request.BlendCount -= 1;
        if (request.BlendCount == 0) {
            std::vector<uint8_t>().swap(request.BlendLines);
        }
    }
    return status::Ok;
}

}  // namespace

uint32_t OutputLineBytes(const ScannerEngine& engine) {
    uint32_t raw = engine.progress.RawLineBytes;
    if (engine.config.GreyFromColour) {
        return raw / 3;
    }
    if (engine.config.Channels == 4) {
        return 3 * raw / 4;
    }
    return raw;
}

void InterleavePlanes(const ScanConfig& config, uint8_t* dst, const uint8_t* src, uint32_t bytes) {
    uint32_t channels = config.Channels == 0 ? 1 : config.Channels;
    ScanProgress shape;
    shape.RawLineBytes = bytes;
    InterleaveSamples(config, dst, PlanesOf(src, shape, channels, HasWideSamples(config.Depth)));
}

bool WaitForRawLine(ScannerEngine& engine) {
    ScanRing* ring = engine.scan.Ring.get();
    ReaderHandle* reader = engine.progress.ReaderThread.get();
    if (ring == nullptr || reader == nullptr) {
        return false;
    }
    uint32_t length = engine.progress.RawLineBytes + engine.progress.RawLineExtra;
    for (uint32_t polls = 0; ring->used() < length; ++polls) {
        if (polls >= kRawLinePollLimit) {
            return false;
        }
        platform::SleepMs(10);
        uint32_t code = reader->ExitCode.load(std::memory_order_acquire);
        if (code == kStillActive) {
            continue;
        }
        // An ended reader puts nothing more: what the ring holds now is all.
        if (code != 1 || ring->used() < length) {
            return false;
        }
    }
    return true;
}

bool AssembleLine(ScannerEngine& engine, uint8_t* dst) {
    ScanProgress& progress = engine.progress;
    const ScanConfig& config = engine.config;
    uint32_t length = progress.RawLineBytes + progress.RawLineExtra;
    uint32_t channels = config.Channels == 0 ? 1 : config.Channels;
    const uint8_t* line = nullptr;
    if (!FetchRawLine(engine, line, length)) {
        return false;
    }
    if (progress.RawLinesLeft != 0) {
        progress.RawLinesLeft -= 1;
    }
    // The pad samples at the end of each plane are left where they are:
    // the planes are read from their own starts.
    const Planes planes = PlanesOf(line, progress, channels, HasWideSamples(config.Depth));
    const uint16_t* tables[3] = {GammaTable(engine, 0), GammaTable(engine, 1), GammaTable(engine, 2)};
    // A 48-bit line with all three tables goes through them on the way from
    // the planes into the pixels: one pass instead of three.
    const bool throughGamma = config.Depth == 48 && !config.GreyFromColour && channels >= 3 && tables[0] != nullptr &&
                              tables[1] != nullptr && tables[2] != nullptr &&
                              reinterpret_cast<uintptr_t>(dst) % alignof(uint16_t) == 0;
    if (config.GreyFromColour) {
        // The interleaved green samples are the green plane as it stands.
        std::memcpy(dst, planes.at[1], progress.RawLineBytes / channels);
    } else if (throughGamma) {
        kernels::GammaPixels(dst, planes.at[0], planes.at[1], planes.at[2], planes.samples, BlackOffsetFloor(config),
                             tables, !IsDocument(config.Source));
    } else {
        InterleaveSamples(config, dst, planes);
    }
    if (config.Depth == 48 && !throughGamma) {
        ApplyGamma48(engine, dst, (progress.RawLineBytes / channels) / 2);
    }
    if (channels == 4 && !WriteInfraredPlane(engine, planes.at[3], progress.RawLineBytes / 4)) {
        return false;
    }
    return true;
}

void BlendLine(uint8_t* line, const uint8_t* kept, uint32_t bytes, uint32_t w, bool wideSamples) {
    uint32_t keptWeight = w - 1;
    uint32_t newWeight = kBlendLineCount - w + 1;
    if (!wideSamples) {
        for (uint32_t i = 0; i < bytes; ++i) {
            line[i] = static_cast<uint8_t>((kept[i] * keptWeight + line[i] * newWeight) / 10);
        }
        return;
    }
    uint32_t samples = bytes / 6 * 3;
    for (uint32_t i = 0; i < samples; ++i) {
        uint32_t a = Load16(kept + 2 * size_t{i});
        uint32_t b = Load16(line + 2 * size_t{i});
        Store16(line + 2 * size_t{i}, static_cast<uint16_t>((a * keptWeight + b * newWeight) / 10));
    }
}

StatusCode ReadLines(ScannerEngine& engine, uint8_t* dst, uint32_t count) {
    if (engine.config.Source == LightSource::InfraredReplay) {
        return ReplayInfrared(engine, dst, count) ? status::Ok : status::ShadingPrepareFailed;
    }
    uint32_t lineBytes = OutputLineBytes(engine);
    // Without a running scan there is nothing to deliver and nothing to end.
    if (engine.scan.Ring == nullptr || lineBytes == 0) {
        return count == 0 ? status::Ok : status::DeliverLineFailed;
    }
    // Lines that do not have the size the caller was told (a grey film
    // scan delivers three samples a pixel) would be miscounted.
    if (lineBytes != engine.request.LineBytes || count % lineBytes != 0) {
        return status::ByteCountNotWholeLines;
    }
    if (engine.progress.Split == 1) {
        return ReadSplitLines(engine, dst, count, lineBytes);
    }
    for (uint32_t i = 0; i < count / lineBytes; ++i) {
        if (!AssembleLine(engine, dst + size_t{i} * lineBytes)) {
            return status::DeliverLineFailed;
        }
    }
    return status::Ok;
}

StatusCode ReadScan(ScannerEngine& engine, uint8_t* data, uint32_t count) {
    ScanRequest& request = engine.request;
    if (!request.Accepted || request.LineBytes == 0) {
        return status::NoScanActive;
    }
    if (count % request.LineBytes != 0) {
        return status::ByteCountNotWholeLines;
    }
    if (count != 0 && data == nullptr) {
        return status::DeliverLineFailed;
    }
    StatusCode st = ReadLines(engine, data, count);
    if (st != status::Ok) {
        return st;
    }
    uint32_t lines = count / request.LineBytes;
    request.LinesLeft = lines > request.LinesLeft ? 0 : request.LinesLeft - lines;
    return status::Ok;
}

}  // namespace zrt
