/*
 * Computes the built-in chart's reflectance from coordinates alone, with no stored image: y picks
 * the kind of row, then x picks the wedge step, colour patch, line period or grid column within
 * it. ChartNextRowChange lets a caller reuse one row kind for every y up to the next band or
 * grid-line edge.
 */
#include "sim/test_chart.h"

#include <cmath>

namespace zrt::sim {
namespace {

constexpr double kBlack = 0.03;
constexpr double kWhite = 0.88;

// Red, green, blue, cyan, magenta, yellow, black, white.
constexpr double kPatches[8][3] = {
    {0.80, 0.08, 0.08}, {0.08, 0.70, 0.10}, {0.08, 0.10, 0.75},       {0.10, 0.65, 0.75},
    {0.75, 0.10, 0.65}, {0.85, 0.80, 0.10}, {kBlack, kBlack, kBlack}, {kWhite, kWhite, kWhite},
};

constexpr double kLinePeriods[4] = {8, 16, 32, 64};

double Wedge(double x) {
    // Sixteen equal steps of 2552 units; x = 5104 gives step 2, so 0.03 + 0.85 * 2 / 15 ≈ 0.143.
    int step = int(x / (kChartWidth / 16));
    if (step > 15) step = 15;
    return kBlack + (kWhite - kBlack) * step / 15.0;
}

double Lines(double x) {
    // Four groups of 10208 units; in group 0 the period is 8, so x 0-3 is black and 4-7 white.
    int group = int(x / (kChartWidth / 4));
    if (group > 3) group = 3;
    double period = kLinePeriods[group];
    return std::fmod(x, period) < period / 2 ? kBlack : kWhite;
}

double GridColumn(double x) { return std::fmod(x, kGridPitch) < kGridLine ? kBlack : kWhite; }

enum RowKind { kWedgeRow, kPatchRow, kLineRow, kGridLineRow, kGridRow };

}  // namespace

int ChartRowKind(double y) {
    if (y < 4800) return kWedgeRow;
    if (y < 9600) return kPatchRow;
    if (y < 14400) return kLineRow;
    return std::fmod(y, kGridPitch) < kGridLine ? kGridLineRow : kGridRow;
}

double ChartNextRowChange(double y) {
    if (y < 4800) return 4800;
    if (y < 9600) return 9600;
    if (y < 14400) return 14400;
    // For y = 15000 the base is 14400 and y lies on the line, so the next change is 14424; y =
    // 14430 gives 16800.
    const double base = std::floor(y / kGridPitch) * kGridPitch;
    return y < base + kGridLine ? base + kGridLine : base + kGridPitch;
}

double ChartRowReflectance(int kind, double x, int channel) {
    switch (kind) {
    case kWedgeRow: return Wedge(x);
    case kPatchRow: {
        int patch = int(x / (kChartWidth / 8));
        if (patch > 7) patch = 7;
        // Channel 3 takes the red value.
        return kPatches[patch][channel < 3 ? channel : 0];
    }
    case kLineRow: return Lines(x);
    case kGridLineRow: return kBlack;
    default: return GridColumn(x);
    }
}

double ChartReflectance(double x, double y, int channel) {
    if (x < 0 || y < 0 || x >= kChartWidth) return kWhite;
    return ChartRowReflectance(ChartRowKind(y), x, channel);
}

}  // namespace zrt::sim
