// The built-in document: a test chart whose top-left corner sits at the scan
// origin and which covers the glass from there on. Bands from the top
// (1/4800 inch): grey wedge 0-4800, colour patches 4800-9600, fine lines
// 9600-14400, then a position grid. Every feature is a box of whole
// 1/4800 inch cells.
#pragma once

namespace zrt::sim {

constexpr double kChartWidth = 40832;
constexpr double kGridPitch = 2400;  // half an inch
constexpr double kGridLine = 24;

// Reflectance 0..1 of the chart at (x, y) for channel 0-3; x in
// [0, kChartWidth), y from 0.
double ChartReflectance(double x, double y, int channel);

// The chart row by row: the kind of row at y (wedge, patches, lines, a
// grid row on a horizontal line, a grid row between lines), the next y
// where the kind may change, and a row's reflectance at x.
int ChartRowKind(double y);
double ChartNextRowChange(double y);
double ChartRowReflectance(int kind, double x, int channel);

}  // namespace zrt::sim
