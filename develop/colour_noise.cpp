#include "develop/colour_noise.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zrt::develop {

namespace {

// Rows smoothed at a time: the planes of a band stay small whatever the frame.
constexpr uint32_t kBandRows = 256;

}  // namespace

Image16 SmoothColourNoise(const Image16& source, const std::vector<uint8_t>& mask, uint32_t radius) {
    Image16 scan = source;  // the band's context rows are read from `source`, unsmoothed
    if (radius == 0 || scan.channels < 3 || scan.pixels() == 0) return scan;
    std::vector<float> logTable(65536);
    for (size_t v = 0; v < logTable.size(); ++v) logTable[v] = float(std::log10(std::max<size_t>(v, 1)));
    const int r = int(radius);
    const cv::Size box(2 * r + 1, 2 * r + 1);
    for (uint32_t y0 = 0; y0 < scan.height; y0 += kBandRows) {
        const uint32_t y1 = std::min(scan.height, y0 + kBandRows);
        const uint32_t top = y0 >= radius ? y0 - radius : 0;
        const uint32_t bottom = std::min(scan.height, y1 + radius);
        const int rows = int(bottom - top), cols = int(scan.width);
        cv::Mat light(rows, cols, CV_32F), valid(rows, cols, CV_32F);
        std::array<cv::Mat, 3> colour;
        for (cv::Mat& m : colour) m.create(rows, cols, CV_32F);
        for (int y = 0; y < rows; ++y) {
            const uint32_t sy = top + uint32_t(y);
            for (int x = 0; x < cols; ++x) {
                const uint16_t* p = &source.samples[source.index(uint32_t(x), sy)];
                // Weights follow each channel's signal: its noise in density
                // falls as the counts rise.
                double sum = 0, weights = 0;
                for (int c = 0; c < 3; ++c) {
                    const double w = double(p[c]) * p[c] + 1;
                    sum += w * logTable[p[c]];
                    weights += w;
                }
                const float l = float(sum / weights);
                const bool ok = mask.empty() || !mask[size_t(sy) * scan.width + uint32_t(x)];
                light.at<float>(y, x) = l;
                valid.at<float>(y, x) = ok ? 1.f : 0.f;
                for (int c = 0; c < 3; ++c) colour[size_t(c)].at<float>(y, x) = ok ? logTable[p[c]] - l : 0.f;
            }
        }
        cv::Mat share;
        cv::boxFilter(valid, share, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        for (int c = 0; c < 3; ++c) {
            cv::Mat smooth;
            cv::boxFilter(colour[size_t(c)], smooth, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
            for (uint32_t sy = y0; sy < y1; ++sy) {
                const int y = int(sy - top);
                for (int x = 0; x < cols; ++x) {
                    const size_t at = scan.index(uint32_t(x), sy, uint32_t(c));
                    // A defect, and a pixel with no clean neighbour, keep their own value.
                    if (valid.at<float>(y, x) == 0 || share.at<float>(y, x) <= 0) continue;
                    const double d = light.at<float>(y, x) + smooth.at<float>(y, x) / share.at<float>(y, x);
                    scan.samples[at] = uint16_t(std::clamp(std::lround(std::pow(10.0, d)), 0L, 65535L));
                }
            }
        }
    }
    return scan;
}

}  // namespace zrt::develop
