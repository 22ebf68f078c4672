// The scanner's own vocabulary, shared by every subsystem of the engine:
// the light source, the kind of a controller job and the calibration
// resolution of a scan.
#pragma once

#include <cstdint>

namespace zrt {

// The light source, as SetLamp records it and as the scan set-up and every
// controller job carry it. A caller may pass any byte; the named values are
// those the engine gives a meaning, and the predicates read the bits, so an
// unnamed value behaves as its bits say.
enum class LightSource : uint8_t {
    None = 0,              // nothing selected yet (the value at load)
    Document = 1,          // the reflective lamp
    FilmLamp = 4,          // the film lamp alone; SetLamp keeps it as FilmInfrared
    InfraredReplay = 8,    // a replay of the stored infrared lines, without the device
    FilmInfrared = 12,     // film with an infrared fourth channel, stored while scanned
    FilmGuideCheck = 255,  // asks SetLamp for the film-guide check instead
};

constexpr uint8_t ToByte(LightSource source) { return static_cast<uint8_t>(source); }
constexpr LightSource LightSourceFromByte(uint8_t value) { return static_cast<LightSource>(value); }

// Bit 0: the document lamp.
constexpr bool IsDocument(LightSource source) { return (ToByte(source) & 0x01) != 0; }
// Bits 2-3: a source through the film adapter.
constexpr bool IsFilm(LightSource source) { return (ToByte(source) & 0x0C) != 0; }
// Bit 3: an infrared fourth channel.
constexpr bool HasInfrared(LightSource source) { return (ToByte(source) & 0x08) != 0; }
// Bit 2: the film lamp itself lights.
constexpr bool LightsFilmLamp(LightSource source) { return (ToByte(source) & 0x04) != 0; }

// What a controller job measures or moves for: it chooses the exposure
// depth and line period and the motor tables that ProgramScan writes.
// A calibration pass measured at another depth adds 10 (24-bit) or 20
// (8-bit) to its kind, see AtMeasuringDepth.
enum class ScanKind : uint8_t {
    Normal = 0,
    HalfLinePeriod = 1,       // exposure at the line period of xDpi / 2
    QuarterLinePeriod = 2,    // ... of xDpi / 4
    EighthLinePeriod = 3,     // ... of xDpi / 8
    WhiteHighResolution = 4,  // white pass at 1200 dpi and above: rescaled first table
    DarkHighResolution = 5,   // dark pass at 1200 dpi and above: short motor tables
    SlowMove = 7,             // a move at the slowest speed code: 16-bit timing
    FastMove = 8,             // a move at the other speed codes: 16-bit timing
    ExposureSearch = 9,       // two-line passes of the exposure search: short motor tables
};

inline constexpr uint8_t kDepth24KindOffset = 10;
inline constexpr uint8_t kDepth8KindOffset = 20;

constexpr uint8_t ToByte(ScanKind kind) { return static_cast<uint8_t>(kind); }

// A pass of `kind` whose exposure is measured at `depth`: 24 and 8 bits get
// their own kinds, every other depth keeps the kind.
constexpr ScanKind AtMeasuringDepth(ScanKind kind, uint8_t depth) {
    if (depth == 24) return static_cast<ScanKind>(ToByte(kind) + kDepth24KindOffset);
    if (depth == 8) return static_cast<ScanKind>(ToByte(kind) + kDepth8KindOffset);
    return kind;
}

// How often the job's resolution is halved for its exposure (kinds 1-3 at
// any depth), and the depth it is exposed at (24 or 8 for the depth kinds).
constexpr unsigned LinePeriodHalvings(ScanKind kind) {
    const unsigned unit = ToByte(kind) % 10;
    return ToByte(kind) < 30 && unit >= 1 && unit <= 3 ? unit : 0;
}
constexpr uint8_t ExposureDepth(ScanKind kind, uint8_t depth) {
    const uint8_t value = ToByte(kind);
    if (value == 10 || (value >= 11 && value <= 13)) return 24;
    if (value == 20 || (value >= 21 && value <= 23)) return 8;
    return depth;
}

// Motor timing: moves look up the 16-bit rows; the white high-resolution
// pass rescales its first table; dark high-resolution and exposure-search
// passes (and the 24-bit dark pass) run on six-entry tables.
constexpr bool UsesSixteenBitTiming(ScanKind kind) { return kind == ScanKind::SlowMove || kind == ScanKind::FastMove; }
constexpr bool UsesWhiteReferenceTiming(ScanKind kind) { return kind == ScanKind::WhiteHighResolution; }
constexpr bool UsesShortMotorTables(ScanKind kind) {
    return kind == ScanKind::DarkHighResolution || kind == ScanKind::ExposureSearch ||
           ToByte(kind) == ToByte(ScanKind::DarkHighResolution) + kDepth24KindOffset;
}

// The smallest multiple of `step` not below `value`.
constexpr uint32_t RoundUpToMultiple(uint32_t value, uint32_t step) { return value + (step - value % step) % step; }

// Calibrations exist for multiples of 600 dpi.
inline constexpr uint32_t kCalibrationStep = 600;

// The calibration resolution whose shading a scan at `xResolution` uses:
// the next multiple of 600 dpi, except that documents at 2400 dpi use the
// 4800 dpi calibration.
constexpr uint32_t CalibrationResolutionFor(uint32_t xResolution, bool document) {
    const uint32_t rounded = RoundUpToMultiple(xResolution, kCalibrationStep);
    return document && rounded == 2400 ? 4800 : rounded;
}

}  // namespace zrt
