#include "develop/infrared_clean.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace zrt::develop {

namespace {

int OddPixels(double mm, uint32_t dpi) {
    const int px = std::max(1, int(std::lround(mm * dpi / 25.4)));
    return px | 1;
}

cv::Mat Wrap(std::vector<uint8_t>& mask, const Image16& image) {
    return cv::Mat(int(image.height), int(image.width), CV_8UC1, mask.data());
}

}  // namespace

std::vector<uint8_t> DefectMask(const Image16& scan, const CleanSettings& settings) {
    if (scan.channels < 4 || scan.pixels() == 0) return {};
    cv::Mat ir(int(scan.height), int(scan.width), CV_32FC1);
    for (uint32_t y = 0; y < scan.height; ++y) {
        float* row = ir.ptr<float>(int(y));
        for (uint32_t x = 0; x < scan.width; ++x) row[x] = float(scan.at(x, y, 3));
    }
    // The baseline: the brightest infrared nearby (a speck is dark, so it
    // drops out), smoothed so that the film's own slow changes stay in.
    const int k = OddPixels(settings.baselineMm, settings.dpi);
    const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
    cv::Mat baseline;
    cv::dilate(ir, baseline, box, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::blur(baseline, baseline, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);

    std::vector<uint8_t> mask(scan.pixels(), 0);
    cv::Mat m = Wrap(mask, scan);
    for (int y = 0; y < ir.rows; ++y) {
        const float* a = ir.ptr<float>(y);
        const float* b = baseline.ptr<float>(y);
        uint8_t* out = m.ptr<uint8_t>(y);
        for (int x = 0; x < ir.cols; ++x) out[x] = a[x] < settings.threshold * std::max(b[x], 1.0f) ? 1 : 0;
    }
    const int grow = int(std::lround(settings.growMm * settings.dpi / 25.4));
    if (grow > 0) {
        const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * grow + 1, 2 * grow + 1));
        cv::dilate(m, m, disc);
    }
    return mask;
}

void FillDefects(Image16& image, const std::vector<uint8_t>& mask, const CleanSettings& settings) {
    if (mask.empty() || image.pixels() == 0) return;
    std::vector<uint8_t> work = mask;
    cv::Mat m = Wrap(work, image);
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(m, labels, stats, centroids, 8, CV_32S);
    // Each defect is filled within a window around it: the work follows the
    // defects, not the frame's size.
    const int radius = std::max(3, int(std::lround(settings.fillMm * settings.dpi / 25.4)));
    const int pad = 2 * radius + 2;
    cv::Mat plane(int(image.height), int(image.width), CV_16UC1);
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t y = 0; y < image.height; ++y) {
            uint16_t* row = plane.ptr<uint16_t>(int(y));
            for (uint32_t x = 0; x < image.width; ++x) row[x] = image.at(x, y, c);
        }
        for (int label = 1; label < count; ++label) {
            const int x0 = std::max(0, stats.at<int>(label, cv::CC_STAT_LEFT) - pad);
            const int y0 = std::max(0, stats.at<int>(label, cv::CC_STAT_TOP) - pad);
            const int x1 = std::min(
                plane.cols, stats.at<int>(label, cv::CC_STAT_LEFT) + stats.at<int>(label, cv::CC_STAT_WIDTH) + pad);
            const int y1 = std::min(
                plane.rows, stats.at<int>(label, cv::CC_STAT_TOP) + stats.at<int>(label, cv::CC_STAT_HEIGHT) + pad);
            const cv::Rect window(x0, y0, x1 - x0, y1 - y0);
            cv::Mat filled;
            cv::inpaint(plane(window), m(window), filled, radius, cv::INPAINT_TELEA);
            // Only the marked pixels take the filled values.
            filled.copyTo(plane(window), m(window));
        }
        for (uint32_t y = 0; y < image.height; ++y) {
            const uint16_t* row = plane.ptr<uint16_t>(int(y));
            for (uint32_t x = 0; x < image.width; ++x)
                if (mask[size_t(y) * image.width + x]) image.at(x, y, c) = row[x];
        }
    }
}

}  // namespace zrt::develop
