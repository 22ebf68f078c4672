#include "scanning/print_finder.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zrt::scanning {

namespace {

cv::Mat GreyOf(const PageImage& image) {
    cv::Mat view(static_cast<int>(image.height), static_cast<int>(image.width), image.channels == 3 ? CV_8UC3 : CV_8UC1,
                 const_cast<uint8_t*>(image.pixels.data()), image.rowBytes());
    if (image.channels == 1) return view;
    cv::Mat grey;
    cv::cvtColor(view, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

// The level of the bare glass (the lid behind it): the commonest of the
// bright levels, which the glass around the prints always is.
int GlassLevel(const cv::Mat& grey) {
    int histogram[256] = {};
    for (int y = 0; y < grey.rows; ++y) {
        const uint8_t* row = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) ++histogram[row[x]];
    }
    int best = 255, count = -1;
    for (int v = 128; v < 256; ++v) {
        const int near = histogram[v] + (v > 0 ? histogram[v - 1] : 0) + (v < 255 ? histogram[v + 1] : 0);
        if (near > count) {
            count = near;
            best = v;
        }
    }
    return best;
}

// Everything that is not bare glass reached from the image's border: prints
// with their insides, however bright those are.
cv::Mat PrintMask(const cv::Mat& grey, double pixelsPerMm, const PrintSearch& search) {
    cv::Mat smooth;
    cv::GaussianBlur(grey, smooth, cv::Size(5, 5), 0);
    cv::Mat mask;
    cv::threshold(smooth, mask, std::max(0, GlassLevel(smooth) - search.darkerBy), 255, cv::THRESH_BINARY_INV);
    // Outlines: where the brightness steps, as at a white border on the lid.
    cv::Mat gx, gy, magnitude;
    cv::Sobel(smooth, gx, CV_32F, 1, 0, 3, 0.25);
    cv::Sobel(smooth, gy, CV_32F, 0, 1, 3, 0.25);
    cv::magnitude(gx, gy, magnitude);
    cv::Mat edges;
    // After the blur a sharp step of S levels rises by about S / 3 a pixel.
    cv::threshold(magnitude, edges, search.edgeStep / 3.0, 255, cv::THRESH_BINARY);
    edges.convertTo(edges, CV_8U);
    mask |= edges;
    // Close gaps in an outline (about 1 mm), then fill whatever the glass
    // does not reach.
    const int close = std::max(3, static_cast<int>(std::lround(pixelsPerMm)) | 1);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(close, close)));
    cv::Mat padded;
    cv::copyMakeBorder(mask, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    cv::floodFill(padded, cv::Point(0, 0), 128);
    cv::Mat filled = padded(cv::Rect(1, 1, mask.cols, mask.rows)) != 128;
    // Specks of dust and noise are no prints. The blur and the gradient
    // spread an outline about two pixels out onto the glass: taken back.
    cv::morphologyEx(filled, filled, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::erode(filled, filled, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    return filled;
}

FoundPrint Describe(const std::vector<cv::Point>& contour, const cv::Size& size) {
    FoundPrint print;
    const cv::Rect bounds = cv::boundingRect(contour);
    print.left = bounds.x;
    print.top = bounds.y;
    print.right = bounds.x + bounds.width;
    print.bottom = bounds.y + bounds.height;
    print.atEdge = bounds.x <= 1 || bounds.y <= 1 || print.right >= size.width - 1 || print.bottom >= size.height - 1;
    const cv::RotatedRect box = cv::minAreaRect(contour);
    const double boxArea = double(box.size.width) * box.size.height;
    // Two prints side by side, or one lying over another, leave corners of
    // their common box empty; so does a torn print.
    print.irregular = boxArea <= 0 || cv::contourArea(contour) < 0.95 * boxArea;
    if (print.irregular) {
        print.centreX = bounds.x + bounds.width / 2.0;
        print.centreY = bounds.y + bounds.height / 2.0;
        print.width = bounds.width;
        print.height = bounds.height;
        return print;
    }
    cv::Point2f corners[4];
    box.points(corners);
    // The side nearest to horizontal gives the turn; y grows downwards, so a
    // side falling to the right is turned clockwise.
    double bestAngle = 0, across = 0, along = 0;
    bool found = false;
    for (int i = 0; i < 2; ++i) {
        const cv::Point2f d = corners[(i + 1) % 4] - corners[i];
        double angle = std::atan2(d.y, d.x) * 180.0 / M_PI;
        while (angle > 90) angle -= 180;
        while (angle <= -90) angle += 180;
        if (std::fabs(angle) <= 45 && (!found || std::fabs(angle) < std::fabs(bestAngle))) {
            found = true;
            bestAngle = angle;
            along = std::hypot(d.x, d.y);
            const cv::Point2f e = corners[(i + 2) % 4] - corners[(i + 1) % 4];
            across = std::hypot(e.x, e.y);
        }
    }
    print.centreX = box.center.x;
    print.centreY = box.center.y;
    print.angle = bestAngle;
    print.width = along;
    print.height = across;
    return print;
}

}  // namespace

void SortInReadingOrder(std::vector<FoundPrint>& prints) {
    std::sort(prints.begin(), prints.end(), [](const FoundPrint& a, const FoundPrint& b) { return a.top < b.top; });
    std::vector<FoundPrint> ordered;
    size_t start = 0;
    while (start < prints.size()) {
        // A row: every print overlapping the first one's height by half of
        // the smaller of the two.
        size_t end = start + 1;
        const FoundPrint& first = prints[start];
        while (end < prints.size()) {
            const FoundPrint& p = prints[end];
            const int overlap = std::min(first.bottom, p.bottom) - std::max(first.top, p.top);
            if (overlap * 2 < std::min(first.bottom - first.top, p.bottom - p.top)) break;
            ++end;
        }
        std::vector<FoundPrint> row(prints.begin() + long(start), prints.begin() + long(end));
        std::sort(row.begin(), row.end(), [](const FoundPrint& a, const FoundPrint& b) { return a.left < b.left; });
        ordered.insert(ordered.end(), row.begin(), row.end());
        start = end;
    }
    prints = std::move(ordered);
}

std::vector<FoundPrint> FindPrints(const PageImage& image, const PrintSearch& search) {
    std::vector<FoundPrint> prints;
    if (image.width < 8 || image.height < 8) return prints;
    const double pixelsPerMm = image.dpi / 25.4;
    const cv::Mat mask = PrintMask(GreyOf(image), pixelsPerMm, search);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const double smallest = search.smallestMm * pixelsPerMm;
    for (const auto& contour : contours) {
        const cv::RotatedRect box = cv::minAreaRect(contour);
        if (std::min(box.size.width, box.size.height) < smallest) continue;
        prints.push_back(Describe(contour, mask.size()));
    }
    SortInReadingOrder(prints);
    return prints;
}

PageImage StraightenPrint(const PageImage& image, const FoundPrint& print) {
    PageImage out;
    out.channels = image.channels;
    out.dpi = image.dpi;
    out.width = static_cast<uint32_t>(std::max(1L, std::lround(print.width)));
    out.height = static_cast<uint32_t>(std::max(1L, std::lround(print.height)));
    out.pixels.resize(out.rowBytes() * out.height);
    const int type = image.channels == 3 ? CV_8UC3 : CV_8UC1;
    const cv::Mat source(static_cast<int>(image.height), static_cast<int>(image.width), type,
                         const_cast<uint8_t*>(image.pixels.data()), image.rowBytes());
    cv::Mat target(static_cast<int>(out.height), static_cast<int>(out.width), type, out.pixels.data(), out.rowBytes());
    // Turning back by the angle about the print's centre, which lands in
    // the middle of the output.
    cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(float(print.centreX), float(print.centreY)), print.angle, 1.0);
    turn.at<double>(0, 2) += (out.width - 1) / 2.0 - print.centreX;
    turn.at<double>(1, 2) += (out.height - 1) / 2.0 - print.centreY;
    cv::warpAffine(source, target, turn, target.size(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return out;
}

}  // namespace zrt::scanning
