// The print finder on pictures drawn here: where prints lie, how far they
// are turned, the order they are read in, and what it will not straighten.
#include "scanning/print_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zrt::scanning {
namespace {

constexpr uint32_t kDpi = 100;
constexpr double kPxPerMm = kDpi / 25.4;

struct Print {
    double cx, cy, w, h, angle;  // mm, degrees clockwise
    int shade = 60;              // the print's ground
    int border = -1;             // a white border's level, or none
};

PageImage Glass(const std::vector<Print>& prints, double widthMm = 216, double heightMm = 297) {
    cv::Mat glass(int(heightMm * kPxPerMm), int(widthMm * kPxPerMm), CV_8UC1, cv::Scalar(250));
    for (const Print& p : prints) {
        // cv::RotatedRect turns clockwise on the image for a positive angle.
        const cv::RotatedRect box({float(p.cx * kPxPerMm), float(p.cy * kPxPerMm)},
                                  {float(p.w * kPxPerMm), float(p.h * kPxPerMm)}, float(p.angle));
        cv::Point2f c[4];
        box.points(c);
        std::vector<cv::Point> outline;
        for (const auto& q : c) outline.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
        cv::fillConvexPoly(glass, outline, cv::Scalar(p.border >= 0 ? p.border : p.shade), cv::LINE_AA);
        if (p.border >= 0) {
            const cv::RotatedRect inner(box.center, {box.size.width - 20, box.size.height - 20}, box.angle);
            inner.points(c);
            outline.clear();
            for (const auto& q : c) outline.emplace_back(int(std::lround(q.x)), int(std::lround(q.y)));
            cv::fillConvexPoly(glass, outline, cv::Scalar(p.shade), cv::LINE_AA);
        }
    }
    PageImage image;
    image.width = uint32_t(glass.cols);
    image.height = uint32_t(glass.rows);
    image.dpi = kDpi;
    image.pixels.assign(glass.data, glass.data + glass.total());
    return image;
}

TEST(FindPrints, EachPrintsPlaceSizeAndTurnInReadingOrder) {
    // Given out of reading order; the second row's prints sit at different heights.
    const std::vector<Print> prints = {
        {150, 200, 60, 40, -20},
        {60, 60, 80, 55, 7},
        {160, 55, 70, 50, 33},
        {55, 190, 50, 70, 0, 200},
    };
    const std::vector<FoundPrint> found = FindPrints(Glass(prints));
    ASSERT_EQ(found.size(), 4u);
    const int order[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) {
        const Print& p = prints[order[i]];
        const FoundPrint& f = found[i];
        EXPECT_NEAR(f.centreX / kPxPerMm, p.cx, 0.5) << i;
        EXPECT_NEAR(f.centreY / kPxPerMm, p.cy, 0.5) << i;
        EXPECT_NEAR(f.width / kPxPerMm, p.w, 1.0) << i;
        EXPECT_NEAR(f.height / kPxPerMm, p.h, 1.0) << i;
        EXPECT_NEAR(f.angle, p.angle, 0.5) << i;
        EXPECT_FALSE(f.irregular || f.atEdge) << i;
    }
}

TEST(FindPrints, WhiteBordersTouchingPrintsAndTheGlassEdgeAreReportedWhole) {
    const std::vector<FoundPrint> found = FindPrints(Glass({
        {60, 50, 80, 60, 10, 90, 236},  // a white border a little darker than the lid
        {60, 150, 70, 50, 0},           // two prints side by side, touching
        {125, 155, 60, 60, 0},
        {185, 250, 70, 50, 0},  // running off the glass's right edge
    }));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NEAR(found[0].width / kPxPerMm, 80, 1.0);
    EXPECT_NEAR(found[0].height / kPxPerMm, 60, 1.0);
    EXPECT_NEAR(found[0].angle, 10, 0.5);
    EXPECT_TRUE(found[1].irregular);
    EXPECT_NEAR((found[1].right - found[1].left) / kPxPerMm, 130, 1.5);
    EXPECT_TRUE(found[2].atEdge);
    EXPECT_FALSE(found[2].irregular);
}

TEST(FindPrints, BareGlassAndSpecksFindNothing) {
    PageImage glass = Glass({});
    EXPECT_TRUE(FindPrints(glass).empty());
    for (uint32_t i = 0; i < 40; ++i) glass.pixels[(17 * i + 11) * glass.width + 13 * i + 50] = 0;
    EXPECT_TRUE(FindPrints(glass).empty());
}

TEST(StraightenPrint, TurnsThePrintUprightOntoItsOwnSize) {
    // A print with a dark top edge: upright means the dark band is on top.
    cv::Mat print(200, 300, CV_8UC1, cv::Scalar(180));
    print(cv::Rect(0, 0, 300, 40)).setTo(20);
    cv::Mat glass(600, 600, CV_8UC1, cv::Scalar(250));
    const cv::Mat turn = cv::getRotationMatrix2D({150, 100}, -12, 1.0);  // 12 degrees clockwise
    cv::Mat turned;
    cv::warpAffine(print, turned, turn, {300, 200}, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 250);
    cv::Mat big;
    cv::copyMakeBorder(print, big, 100, 100, 100, 100, cv::BORDER_CONSTANT, 250);
    cv::Mat turnedBig;
    cv::warpAffine(big, turnedBig, cv::getRotationMatrix2D({250, 200}, -12, 1.0), big.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, 250);
    PageImage image;
    image.width = uint32_t(turnedBig.cols);
    image.height = uint32_t(turnedBig.rows);
    image.dpi = kDpi;
    image.pixels.assign(turnedBig.data, turnedBig.data + turnedBig.total());
    const std::vector<FoundPrint> found = FindPrints(image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].angle, 12, 0.3);
    const PageImage upright = StraightenPrint(image, found[0]);
    EXPECT_NEAR(upright.width, 300, 3);
    EXPECT_NEAR(upright.height, 200, 3);
    // The dark band along the whole top, the light ground below it.
    for (uint32_t x = 10; x + 10 < upright.width; x += 20) {
        EXPECT_LT(upright.pixels[size_t{15} * upright.width + x], 60) << x;
        EXPECT_GT(upright.pixels[size_t{120} * upright.width + x], 150) << x;
    }
}

}  // namespace
}  // namespace zrt::scanning
