// Lengths on the glass. The scanner counts 1/4800 inch; people and the
// command line count millimetres.
#pragma once

#include <cstdint>

namespace zrt::scanning {

constexpr uint32_t kUnitsPerInch = 4800;
constexpr double kMmPerInch = 25.4;

// An area in millimetres: its corner and its size.
struct AreaMm {
    double x = 0, y = 0, width = 0, height = 0;
};

// Millimetres to the scanner's 1/4800 inch (rounded), and back.
inline uint32_t MmToUnits(double mm) { return static_cast<uint32_t>(mm / kMmPerInch * kUnitsPerInch + 0.5); }
inline double UnitsToMm(double units) { return units * kMmPerInch / kUnitsPerInch; }

}  // namespace zrt::scanning
