// Building a scanner's input profile from a scan of a colour chart and the
// chart's reference file, as colour charts ship them: CGATS text with a
// SAMPLE_ID per patch and its colour as LAB_L, LAB_A, LAB_B (D50) or
// XYZ_X, XYZ_Y, XYZ_Z (white Y = 100).
//
// Chart layout. The scan shows the chart's patch field and nothing else:
// patches in a regular grid, a row per letter of the IDs (A1 .. A14, B1 ..)
// in order, the grey scale (GS0, GS1, ...) as a last row, the column from
// the number. Each patch is measured over the middle half of its cell.
//
// The profile is a matrix-shaper: per channel a tone curve taken from the
// grey scale (scanner value to the grey's luminance), then a 3 x 3 matrix
// fitted by least squares from every patch's straightened values to its
// reference XYZ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zrt::imageio {

struct ChartPatch {
    std::string id;
    int row = 0, column = 0;
    std::array<double, 3> xyz{};     // reference, D50, white Y = 1
    std::array<double, 3> device{};  // measured scanner values, 0..1
    bool grey = false;               // a grey scale step
};

struct ChartReference {
    std::vector<ChartPatch> patches;
    int rows = 0, columns = 0;
};

// Reads the reference; throws ToolError naming what is missing.
ChartReference ReadChartReference(const std::string& path);

// Measures every patch in a 48-bit scan (R, G, B little-endian u16).
void MeasureChart(ChartReference& chart, const uint8_t* pixels, uint32_t width, uint32_t height);

// The profile's bytes; throws ToolError when the chart cannot give one.
std::vector<uint8_t> BuildInputProfile(const ChartReference& chart, const std::string& description);

}  // namespace zrt::imageio
