// The whole film workflow of zrtscan on the virtual scanner's default strip,
// judged against the model's own film: every frame the strip holds inside
// the film area is written (the raw scans, kept with --raw), its picture is the model's frame at the place
// the tool says it scanned, and the infrared sample shows the model's dust
// specks at their places.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/film_strip.h"
#include "sim/sim_options.h"
#include "tests/platform/test_environment.h"
#include "tests/support/correlation.h"

namespace zrt::test {
namespace {

// Preview and scan resolution of the run; every pixel-to-glass conversion below depends on it
// through kUnits.
constexpr int kDpi = 1200;
// Each pixel spans 4800 / 1200 = 4 units at this resolution, so stepping one column moves the
// glass position by 4 units.
constexpr double kUnits = 4800.0 / kDpi;  // 1/4800 inch per pixel
// Film area height in 1/4800 inch, about 9.01 inches; a frame or speck counts as reachable only
// above kFilmAreaTop plus this height.
constexpr double kFilmAreaHeight = 43264;

// A TIFF decoded as interleaved 16-bit samples; pixels stays empty when the file cannot be opened,
// is not 4 samples of 16 bits, or a scanline fails, and the tests check for that before reading.
struct RgbiImage {
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0;
    std::vector<uint16_t> pixels;  // four samples a pixel
    // Sample 3 is the infrared one; index (y * width + x) * 4 + sample, so with width 10, x 2, y 1
    // and sample 3 it reads element 51; nothing checks x and y against the size.
    double at(uint32_t x, uint32_t y, int sample) const { return pixels[(size_t{y} * width + x) * 4 + sample]; }
};

// Reads the tags first, then the scanlines only for 4 samples of 16 bits; otherwise the tags stay
// set with no pixels, so the first test can still report what the file held.
RgbiImage ReadRgbi(const std::string& path) {
    RgbiImage image;
    // The deleter closes the file on every return path, the early ones included.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff) return image;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &image.samples);
    TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &image.bits);
    if (image.samples != 4 || image.bits != 16) return image;
    image.pixels.resize(size_t{image.width} * image.height * 4);
    // Scanline y goes to offset y * width * 4, the same layout at() reads; any read error discards
    // the whole image.
    for (uint32_t y = 0; y < image.height; ++y)
        if (TIFFReadScanline(tiff.get(), &image.pixels[size_t{y} * image.width * 4], y) < 0) return RgbiImage{};
    return image;
}

// Where a frame file's pixel lies on the glass. Film lines come mirrored
// (the right end of the window first), and the files keep them so.
struct Placement {
    // The scan window in 1/4800 inch, in the order the summary's "window" array gives it.
    double x, y, width, height;
    // Mirrored: column 0 lies at the window's right end. With x 1000, width 400, column 0 maps to
    // 1400 - 0.5 * 4 = 1398, and column 99 to 1002.
    double glassX(double column) const { return x + width - (column + 0.5) * kUnits; }
    double glassY(double row) const { return y + (row + 0.5) * kUnits; }
    // column() and row() invert glassX() and glassY() and return fractional pixels: column(1398) =
    // (1400 - 1398) / 4 - 0.5 = 0.
    double column(double gx) const { return (x + width - gx) / kUnits - 0.5; }
    double row(double gy) const { return (gy - y) / kUnits - 0.5; }
};

class FilmWorkflow : public ::testing::Test {
protected:
    // Runs zrtscan once for the whole suite and keeps its exit status and parsed summary in
    // statics that every test reads; --json puts the summary on stdout, and --raw keeps the RGBI
    // scans the tests open.
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        const std::string command = std::string(ZRT_TEST_BINARY_DIR) +
                                    "/bin/zrtscan -q --json film --raw --no-clean --resolution " +
                                    std::to_string(kDpi) + " -o " + scratch_->file("film");
        std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
        std::string text;
        char buffer[4096];
        while (out && std::fgets(buffer, sizeof buffer, out.get())) text += buffer;
        // release() hands the stream to pclose here so the deleter does not close it a second
        // time; the status is 0 only for a normal exit with code 0, and -1 marks a failed popen.
        exitCode_ = out ? pclose(out.release()) : -1;
        // Parsing without exceptions turns unreadable output into a discarded value, which holds
        // no "files", so each test stops at its first assertion instead of crashing.
        summary_ = new nlohmann::json(nlohmann::json::parse(text, nullptr, false));
    }
    static void TearDownTestSuite() {
        delete summary_;
        delete scratch_;
    }

    // The model strip built from default options, against which the tool's output is judged; each
    // test gets a fresh copy.
    const sim::FilmStripGeometry strip_ = sim::BuiltInFilmStrip(sim::SimOptions{});
    static ScratchDir* scratch_;
    static nlohmann::json* summary_;
    static int exitCode_;
};

ScratchDir* FilmWorkflow::scratch_ = nullptr;
nlohmann::json* FilmWorkflow::summary_ = nullptr;
int FilmWorkflow::exitCode_ = -1;

// Expects one file per frame that ends inside the film area, numbered from 1 in strip order, each
// file 4 samples of 16 bits, and each window centred in its frame and covering most of it.
TEST_F(FilmWorkflow, WritesEveryFrameInsideTheFilmAreaAsRgbiOf16Bits) {
    ASSERT_EQ(exitCode_, 0);
    ASSERT_TRUE(summary_->contains("files")) << summary_->dump();
    size_t inside = 0;
    // The bool adds 1 for each frame whose bottom edge is at or above the film area's end.
    for (const sim::Rect4800& f : strip_.frames) inside += f.bottom <= sim::kFilmAreaTop + kFilmAreaHeight;
    const nlohmann::json& files = (*summary_)["files"];
    ASSERT_EQ(files.size(), inside);
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const nlohmann::json& f = files[k];
        // Pairing files[k] with strip_.frames[k] relies on the frames inside the area being the
        // first ones of the strip.
        EXPECT_EQ(f["frame"], k + 1);
        EXPECT_EQ(f["raw"]["samples"], 4);
        EXPECT_EQ(f["raw"]["bits"], 16);
        const RgbiImage image = ReadRgbi(f["raw"]["file"]);
        EXPECT_EQ(image.samples, 4);
        EXPECT_EQ(image.bits, 16);
        EXPECT_EQ(image.width, f["raw"]["width"]);
        EXPECT_EQ(image.height, f["raw"]["height"]);
        // The window scanned is the k-th frame of the strip, nearly whole.
        const Placement p{f["window"][0], f["window"][1], f["window"][2], f["window"][3]};
        const sim::Rect4800& frame = strip_.frames[k];
        EXPECT_TRUE(frame.contains(p.x + p.width / 2, p.y + p.height / 2));
        // The window may lose up to 5% of the frame's area, for example to trimmed edges, and
        // still pass.
        EXPECT_GT(p.width * p.height, 0.95 * (frame.right - frame.left) * (frame.bottom - frame.top));
    }
}

// For each colour channel, compares the middle half of the file with the model's transmission
// sampled at the glass point of each pixel; a window placed other than where the tool reports
// lowers the correlation.
TEST_F(FilmWorkflow, EachFrameIsTheModelsFrameAtItsPlace) {
    ASSERT_TRUE(summary_->contains("files"));
    for (const nlohmann::json& f : (*summary_)["files"]) {
        SCOPED_TRACE(f["raw"]["file"].get<std::string>());
        const RgbiImage image = ReadRgbi(f["raw"]["file"]);
        ASSERT_FALSE(image.pixels.empty());
        const Placement p{f["window"][0], f["window"][1], f["window"][2], f["window"][3]};
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<double> scanned, model;
            // Rows and columns from a quarter to three quarters of the image keep the comparison
            // away from the frame borders.
            for (uint32_t y = image.height / 4; y < image.height * 3 / 4; ++y)
                for (uint32_t x = image.width / 4; x < image.width * 3 / 4; ++x) {
                    scanned.push_back(image.at(x, y, channel));
                    model.push_back(sim::StripTransmission(strip_, p.glassX(x), p.glassY(y), channel));
                }
            EXPECT_GT(Correlation(scanned, model), 0.99) << "channel " << channel;
        }
    }
}

// Locates each speck in the infrared sample by a darkness-weighted centroid and requires it to lie
// within one pixel of where Placement maps the model's position.
TEST_F(FilmWorkflow, InfraredShowsTheDustWhereTheModelPutIt) {
    ASSERT_TRUE(summary_->contains("files"));
    size_t found = 0, reachable = 0;
    for (const sim::DustSpeck& d : strip_.dust) {
        // Specks above the film area's end are counted as reachable; found rises once for every
        // file whose window holds a speck, and the two counts must match at the end.
        reachable += d.y < sim::kFilmAreaTop + kFilmAreaHeight;
        for (const nlohmann::json& f : (*summary_)["files"]) {
            const Placement p{f["window"][0], f["window"][1], f["window"][2], f["window"][3]};
            // Half-open bounds, so a speck exactly on the right or bottom edge belongs to no
            // window.
            if (d.x < p.x || d.x >= p.x + p.width || d.y < p.y || d.y >= p.y + p.height) continue;
            const RgbiImage image = ReadRgbi(f["raw"]["file"]);
            ASSERT_FALSE(image.pixels.empty());
            // The infrared darkness around where the speck should be: the
            // film base passes infrared evenly, the speck blocks it.
            const double ex = p.column(d.x), ey = p.row(d.y);
            // Example: a radius of 40 units gives 10 + 4 = 14, so the search box is 29 by 29
            // pixels around the expected point.
            const int reach = int(d.radius / kUnits) + 4;  // the speck and a rim of base
            double base = 0, sum = 0, cx = 0, cy = 0;
            // The brightest infrared value on the speck's row, across the box, stands for the film
            // base.
            for (int x = int(ex) - reach; x <= int(ex) + reach; ++x)
                base = std::max(base, image.at(x, uint32_t(ey), 3));
            for (int y = int(ey) - reach; y <= int(ey) + reach; ++y)
                for (int x = int(ex) - reach; x <= int(ex) + reach; ++x) {
                    // Only pixels below 95% of the base add weight, so base noise just under the
                    // maximum does not pull the centroid.
                    const double darkness = std::max(0.0, base * 0.95 - image.at(x, y, 3));
                    sum += darkness;
                    cx += darkness * x;
                    cy += darkness * y;
                }
            // No pixel below 95% of the base means the speck is missing, and the centroid would
            // divide by zero.
            ASSERT_GT(sum, 0) << "no speck near " << ex << ", " << ey;
            EXPECT_NEAR(cx / sum, ex, 1.0) << f["raw"]["file"];
            EXPECT_NEAR(cy / sum, ey, 1.0) << f["raw"]["file"];
            ++found;
        }
    }
    // Guards against a strip with no reachable specks, where found == reachable would pass
    // trivially.
    EXPECT_GT(found, 0u);
    EXPECT_EQ(found, reachable) << "a speck on a frame that was scanned is not in its file";
}

}  // namespace
}  // namespace zrt::test
