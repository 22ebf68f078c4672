/*
 * LookupScanTiming turns source, bus speed, depth, channels and y resolution into a MotorTiming
 * record. The step period comes from the line period, which may carry the exposure multiplier;
 * ramp lengths, flat counts, profiles and register values come from tables indexed by row and
 * resolution index. LookupScanTimingForKind runs that lookup and then adjusts ramps 0, 1 and 3 for
 * some scan kinds. ComputeMotorTable expands one RampSpec into 16-bit entries scaled down by the
 * shift, and BuildMotorTable writes them, low byte first, into the controller's table memory.
 */
#include "engine/motion/scan_timing.h"

#include <algorithm>
#include <new>

#include "engine/core/scanner_engine.h"
#include "engine/motion/line_period.h"
#include "engine/motion/scan_timing_tables.h"
#include "engine/motion/table_row.h"

namespace zrt {
namespace {

using namespace motion_detail;

// Codes 'P', 'Q' and 'R' select stored profiles; any other code fills all 16 bytes with its own
// value, so code 5 gives sixteen 5s.
std::array<uint8_t, 16> ProfileFor(uint8_t code) {
    switch (code) {
    case 'P': return kProfileP;
    case 'Q': return kProfileQ;
    case 'R': return kProfileR;
    default: {
        std::array<uint8_t, 16> uniform{};
        uniform.fill(code);
        return uniform;
    }
    }
}

// Motor step period of one captured line. The product is formed in 64 bits
// because film periods stretched by the exposure multiplier overflow 32 bits
// at the highest resolutions.
uint32_t StepPeriod(uint32_t linePeriod, uint16_t extra, uint8_t channels, uint16_t yDpi) {
    // Resolutions of 9600 and above count as half. Below 1200 dpi the divisor is 1200, otherwise
    // 4800: with line period 1000, 3 channels and extra 0, 600 dpi gives 600*3000/1200 = 1500, and
    // 2400 dpi gives 2400*3000/4800 = 1500.
    const uint64_t dpi = yDpi >= 9600 ? yDpi / 2 : yDpi;
    const uint64_t divisor = yDpi < 1200 ? 1200 : 4800;
    return static_cast<uint32_t>(dpi * (uint64_t{linePeriod} * channels + extra) / divisor);
}

}  // namespace

// For example, 0x30000 halves to 0x18000 and then to 0xC000, giving shift 2.
uint8_t MotorTableShift(uint32_t period) {
    uint8_t shift = 0;
    while (period > 0xFFFF) {
        period >>= 1;
        ++shift;
    }
    return shift;
}

MotorTiming LookupScanTiming(const ScannerEngine& engine, LightSource source, uint8_t busSpeed, uint8_t depth,
                             uint8_t channels, uint16_t yDpi) {
    const unsigned row = TableRow(source, busSpeed, depth);
    const unsigned index = ResolutionIndex(yDpi);
    const LinePeriod line = LookupLinePeriod(engine, source, busSpeed, depth, yDpi);

    uint32_t period = StepPeriod(line.period, line.extra, channels, yDpi);
    uint16_t length = kRampLength[row][index];
    uint16_t flat = kRampFlat[row][index];
    if (yDpi == 0) {  // a pure move: no line to wait for
        period = 1;
        length = 2;
        flat = 0;
    }

    MotorTiming timing;
    timing.shift = MotorTableShift(period);
    timing.ctl10Bit1 = Ctl10Bit1(row, index);
    timing.profile1 = ProfileFor(kProfileCodes[row][index]);
    timing.profile2 = timing.profile1;
    timing.reg14 = kReg14[row][index];
    timing.reg15 = kReg15[row][index];
    timing.reg17 = kReg17;
    // The start period is never shorter than the table minimum for this row and index.
    const uint32_t start = std::max(period, MinStartPeriod(row, index));
    for (unsigned i = 0; i < timing.ramp.size(); ++i) {
        // Tables 0, 1 and 3 take the looked-up length and flat count; tables 2 and 4 get 12
        // entries with no flat part. All five share the start and end periods.
        const bool accelerating = i == 0 || i == 1 || i == 3;
        timing.ramp[i] =
            RampSpec{accelerating ? length : uint16_t{12}, accelerating ? flat : uint16_t{0}, start, period};
    }
    return timing;
}

MotorTiming LookupScanTimingForKind(const ScannerEngine& engine, ScanKind kind, LightSource source, uint8_t busSpeed,
                                    uint8_t depth, uint8_t channels, uint16_t xDpi, uint16_t yDpi) {
    // Kinds with sixteen-bit timing look up with depth 16 whatever the job's depth.
    const uint8_t lookupDepth = UsesSixteenBitTiming(kind) ? 16 : depth;
    MotorTiming timing = LookupScanTiming(engine, source, busSpeed, lookupDepth, channels, yDpi);
    if (UsesWhiteReferenceTiming(kind)) {
        RampSpec& first = timing.ramp[0];
        // At 1200 dpi table 0's periods double; film at 4800 dpi halves them. The shift is then
        // recomputed from the new end period, since doubling can push it above 0xFFFF.
        if (xDpi == 1200) {
            first.startPeriod *= 2;
            first.endPeriod *= 2;
        } else if (IsFilm(source) && xDpi == 4800) {
            first.startPeriod >>= 1;
            first.endPeriod >>= 1;
        }
        timing.shift = MotorTableShift(first.endPeriod);
        // Ramp length 12 for documents on a bus other than 2, else 24.
        const uint16_t length = (IsDocument(source) && busSpeed != 2) ? 12 : 24;
        timing.ramp[0].len = timing.ramp[1].len = timing.ramp[3].len = length;
    }
    if (UsesShortMotorTables(kind)) {
        // This runs after the white-reference change, so its 6 entries override those lengths.
        timing.ramp[0].len = timing.ramp[1].len = timing.ramp[3].len = 6;
    }
    return timing;
}

std::vector<uint16_t> ComputeMotorTable(const RampSpec& ramp, uint8_t shift) {
    std::vector<uint16_t> entries(ramp.len);
    // A flat count larger than the table is clamped to its length.
    const unsigned flat = std::min<unsigned>(ramp.flat, ramp.len);
    for (unsigned d = 0; d < flat; ++d) {
        entries[d] = static_cast<uint16_t>(ramp.startPeriod >> shift);
    }
    const double inverseStart = 1.0 / ramp.startPeriod;
    const double difference = inverseStart - 1.0 / ramp.endPeriod;
    // A ramp of one entry has no slope; it holds the start period.
    const double steps = ramp.len > ramp.flat + 1 ? double(ramp.len - ramp.flat - 1) : 1.0;
    for (unsigned d = flat; d < ramp.len; ++d) {
        const double x = (double(d - flat) * difference) / steps;
        // The period is truncated toward zero before the shift.
        const auto period = static_cast<int64_t>(1.0 / (inverseStart - x));
        entries[d] = static_cast<uint16_t>(period >> shift);
    }
    return entries;
}

bool BuildMotorTable(ScannerEngine& engine, unsigned i, const RampSpec& ramp, uint8_t shift) {
    // Zero periods are rejected because ComputeMotorTable divides by both.
    if (i >= engine.device.MotorTableAddress.size() || ramp.startPeriod == 0 || ramp.endPeriod == 0) {
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        const std::vector<uint16_t> entries = ComputeMotorTable(ramp, shift);
        bytes.resize(entries.size() * 2);
        for (size_t k = 0; k < entries.size(); ++k) {
            bytes[2 * k] = static_cast<uint8_t>(entries[k] & 0xFF);
            bytes[2 * k + 1] = static_cast<uint8_t>(entries[k] >> 8);
        }
    } catch (const std::bad_alloc&) {
        return false;  // the controller keeps its previous table
    }
    // The byte count is twice the number of entries.
    return engine.device.writeTableMemory(engine.device.MotorTableAddress[i], static_cast<uint32_t>(bytes.size()),
                                          bytes.data());
}

}  // namespace zrt
