// zrtscan film's positives on the virtual scanner, judged against the photo
// the model exposed onto its film (film_scene): negatives, slides and
// silver black-and-white film at 600 and 1200 dpi come out as that photo,
// upright, with a neutral grey wedge and without the model's dust; and the
// frame finder finds the same frames on previews of every offered resolution.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/film_strip.h"
#include "sim/sim_options.h"
#include "tests/platform/test_environment.h"
#include "tests/support/correlation.h"
#include "tests/support/scene_writer.h"
#include "tests/support/zrtscan_run.h"

namespace zrt::test {
namespace {

// The photo: landscape, a grey wedge of ten steps across its top third,
// smooth colour ramps below that differ left from right.
constexpr int kPhotoW = 720, kPhotoH = 480;

double PhotoLight(double px, double py, int c) {
    const double u = (px + 0.5) / kPhotoW, v = (py + 0.5) / kPhotoH;
    if (v < 1.0 / 3) return 0.02 * std::pow(0.9 / 0.02, std::floor(u * 10) / 9);
    const double r = 0.05 + 0.7 * u * u, g = 0.08 + 0.6 * v * v, b = 0.05 + 0.5 * (1 - u) * v;
    return c == 0 ? r : c == 1 ? g : b;
}

double PhotoSample(const sim::Image& photo, int px, int py, int c, bool grey) {
    px = std::clamp(px, 0, kPhotoW - 1), py = std::clamp(py, 0, kPhotoH - 1);
    const uint16_t* p = &photo.samples[(size_t(py) * kPhotoW + size_t(px)) * 3];
    if (grey) return (0.30 * p[0] + 0.59 * p[1] + 0.11 * p[2]) / 65535.0;
    return p[c] / 65535.0;
}

std::string ToolTemp();

std::string RunTool(const std::string& args, int* exitCode) {
    // The engine's cache files go to the test's own directory: what earlier
    // runs on this machine calibrated must not change these scans.
    return RunZrtscan(args, ToolTemp(), exitCode);
}

// Where each pixel of a positive came from: the positive is the frame scan
// cropped and transposed; the scan's lines run mirrored across the glass;
// the frame holds the photo turned so that its long side runs along the strip.
struct Mapping {
    double wx, wy, ww, wh;  // the window, 1/4800 inch
    double cropX, cropY;    // scan pixels
    double units;           // 1/4800 inch per pixel
    sim::Rect4800 frame;

    bool glass(uint32_t X, uint32_t Y, double& gx, double& gy) const {
        const double sx = Y + cropX, sy = X + cropY;  // scan pixel of positive pixel (X, Y)
        gx = wx + ww - (sx + 0.5) * units;
        gy = wy + (sy + 0.5) * units;
        return frame.contains(gx, gy);
    }
    // The photo pixel the model exposed at (gx, gy).
    void photo(double gx, double gy, double& px, double& py) const {
        const double u = (gx - frame.left) / (frame.right - frame.left);
        const double v = (gy - frame.top) / (frame.bottom - frame.top);
        const double scale = std::max(36.0 / kPhotoW, 24.0 / kPhotoH);
        px = (v - 0.5) * 36.0 / scale + kPhotoW / 2.0;
        py = kPhotoH - 1 - ((u - 0.5) * 24.0 / scale + kPhotoH / 2.0);
    }
};

struct Developed {
    nlohmann::json entry;
    Rgb16 image;
    Mapping map;
};

class FilmDevelop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        sim::Image photo;
        photo.width = kPhotoW, photo.height = kPhotoH, photo.channels = 3;
        photo.samples.resize(size_t(kPhotoW) * kPhotoH * 3);
        for (int y = 0; y < kPhotoH; ++y)
            for (int x = 0; x < kPhotoW; ++x)
                for (int c = 0; c < 3; ++c)
                    photo.samples[(size_t(y) * kPhotoW + size_t(x)) * 3 + size_t(c)] =
                        uint16_t(std::lround(65535 * PhotoLight(x, y, c)));
        photo_ = new sim::Image(photo);
        // The file holds the light sRGB-encoded, as any page image does.
        for (uint16_t& v : photo.samples) v = SrgbSample(v / 65535.0);
        ASSERT_TRUE(WritePnm(scratch_->file("photo.ppm"), photo, 16));
    }
    static void TearDownTestSuite() {
        delete photo_;
        delete scratch_;
    }

    static std::string device(const char* film) {
        return std::string("sim:film=") + film + ",film_scene=" + scratch_->file("photo.ppm");
    }

    // Frame `number` of `film` developed at `dpi`, with `extra` options.
    static Developed developFrame(const char* film, int dpi, const std::string& extra = "", int number = 2) {
        Developed d;
        const std::string dir = scratch_->file(std::string(film) + "-" + std::to_string(dpi) + "-" +
                                               std::to_string(number) + extra.substr(0, 4));
        int code = -1;
        const std::string text = RunTool("-q --json -d " + device(film) + " film --frames " + std::to_string(number) +
                                             " --resolution " + std::to_string(dpi) + " " + extra + " -o " + dir,
                                         &code);
        EXPECT_EQ(code, 0) << text;
        const nlohmann::json summary = nlohmann::json::parse(text, nullptr, false);
        if (!summary.contains("files") || summary["files"].size() != 1) {
            ADD_FAILURE() << text;
            return d;
        }
        d.entry = summary["files"][0];
        d.image = ReadRgb16(d.entry["positive"]["file"]);
        sim::SimOptions options;
        options.film = std::string(film) == "pos"  ? sim::FilmKind::Positive
                       : std::string(film) == "bw" ? sim::FilmKind::BlackWhite
                                                   : sim::FilmKind::Negative;
        const sim::FilmStripGeometry strip = sim::BuiltInFilmStrip(options);
        const nlohmann::json& w = d.entry["window"];
        d.map = {w[0],
                 w[1],
                 w[2],
                 w[3],
                 d.entry["crop"][0],
                 d.entry["crop"][1],
                 4800.0 / dpi,
                 strip.frames[size_t(number - 1)]};
        return d;
    }

public:
    static ScratchDir& scratch() { return *scratch_; }

protected:
    static ScratchDir* scratch_;
    static sim::Image* photo_;
};

ScratchDir* FilmDevelop::scratch_ = nullptr;

std::string ToolTemp() {
    const std::string path = FilmDevelop::scratch().file("tool-temp");
    std::filesystem::create_directories(path);
    return path;
}
sim::Image* FilmDevelop::photo_ = nullptr;

struct FilmCase {
    const char* film;
    int dpi;
};
const FilmCase kCases[] = {{"neg", 600}, {"pos", 600}, {"bw", 600}, {"neg", 1200}, {"pos", 1200}, {"bw", 1200}};

TEST_F(FilmDevelop, EachFilmComesOutAsThePhotoUprightWithANeutralRisingWedge) {
    for (const FilmCase& c : kCases) {
        SCOPED_TRACE(std::string(c.film) + " at " + std::to_string(c.dpi));
        const Developed d = developFrame(c.film, c.dpi);
        ASSERT_FALSE(d.image.samples.empty());
        EXPECT_EQ(d.entry["film"], std::string(c.film) == "neg"   ? "negative"
                                   : std::string(c.film) == "pos" ? "positive"
                                                                  : "bw")
            << "the film type is detected";
        const bool grey = std::string(c.film) == "bw";
        // The positive on the photo's own pixel grid: each photo pixel gets
        // the mean of the positive's pixels that fell on it.
        std::vector<double> sum[3], count(size_t(kPhotoW) * kPhotoH, 0);
        for (auto& v : sum) v.assign(count.size(), 0);
        std::map<int, std::vector<double>> steps[3];
        for (uint32_t Y = 0; Y < d.image.height; ++Y)
            for (uint32_t X = 0; X < d.image.width; ++X) {
                double gx, gy, px, py;
                if (!d.map.glass(X, Y, gx, gy)) continue;
                d.map.photo(gx, gy, px, py);
                if (px < 0 || py < 0 || px >= kPhotoW || py >= kPhotoH) continue;
                const size_t at = size_t(py) * kPhotoW + size_t(px);
                count[at] += 1;
                for (int ch = 0; ch < 3; ++ch) sum[ch][at] += d.image.at(X, Y, ch);
                // The middle of each wedge step, clear of its edges.
                const double stepAt = px / kPhotoW * 10;
                const double within = stepAt - std::floor(stepAt);
                if (py > kPhotoH / 12.0 && py < kPhotoH / 4.0 && within > 0.3 && within < 0.7)
                    for (int ch = 0; ch < 3; ++ch) steps[ch][int(stepAt)].push_back(d.image.at(X, Y, ch));
            }
        std::vector<double> out[3], photo[3], mirrored[3];
        for (int py = 0; py < kPhotoH; ++py)
            for (int px = 0; px < kPhotoW; ++px) {
                const size_t at = size_t(py) * kPhotoW + size_t(px);
                if (count[at] == 0) continue;
                for (int ch = 0; ch < 3; ++ch) {
                    out[ch].push_back(sum[ch][at] / count[at]);
                    photo[ch].push_back(PhotoSample(*photo_, px, py, ch, grey));
                    mirrored[ch].push_back(PhotoSample(*photo_, kPhotoW - 1 - px, py, ch, grey));
                }
            }
        for (int ch = 0; ch < 3; ++ch) {
            const double match = Correlation(out[ch], photo[ch]);
            const double mirror = Correlation(out[ch], mirrored[ch]);
            std::printf("[ figures  ] %s %d dpi channel %d: correlation %.4f, with the mirror image %.4f\n", c.film,
                        c.dpi, ch, match, mirror);
            EXPECT_GE(match, 0.97) << "channel " << ch;
            EXPECT_LT(mirror, match) << "channel " << ch;
        }
        ASSERT_EQ(steps[1].size(), 10u);
        double previous = -1;
        for (int s = 0; s < 10; ++s) {
            // The median: the model's grain is coarse at these resolutions, and
            // the mean of a noisy step depends on how much of it clips.
            double mean[3];
            for (int ch = 0; ch < 3; ++ch) {
                std::vector<double>& v = steps[ch][s];
                std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
                mean[ch] = v[v.size() / 2];
            }
            const auto [lo, hi] = std::minmax_element(mean, mean + 3);
            std::printf("[ figures  ] %s %d dpi wedge step %d: %.0f %.0f %.0f\n", c.film, c.dpi, s, mean[0], mean[1],
                        mean[2]);
            EXPECT_LE(*hi - *lo, 0.03 * *hi + 0.002 * 65535) << "step " << s;
            EXPECT_GT(mean[1], previous) << "step " << s;
            previous = mean[1];
        }
    }
}

TEST_F(FilmDevelop, EveryDustSpeckIsGoneAndNothingElseIsTouched) {
    // The frame inside the film area with the most dust on it.
    const sim::FilmStripGeometry dusty = sim::BuiltInFilmStrip(sim::SimOptions{});
    int number = 1;
    size_t most = 0;
    for (size_t k = 0; k < 5; ++k) {
        size_t n = 0;
        for (const sim::DustSpeck& s : dusty.dust) n += dusty.frames[k].contains(s.x, s.y);
        if (n > most) most = n, number = int(k + 1);
    }
    for (const char* film : {"neg", "pos"}) {
        for (int dpi : {600, 1200}) {
            SCOPED_TRACE(std::string(film) + " at " + std::to_string(dpi));
            // The engine's first film scan at a resolution calibrates and
            // caches; the pair compared must both come from the cache.
            developFrame(film, dpi, "--raw", number);
            const Developed cleaned = developFrame(film, dpi, "", number);
            const Developed plain = developFrame(film, dpi, "--no-clean", number);
            ASSERT_FALSE(cleaned.image.samples.empty());
            ASSERT_EQ(cleaned.image.samples.size(), plain.image.samples.size());
            EXPECT_TRUE(cleaned.entry["cleaned"].get<bool>());
            const sim::FilmStripGeometry strip = sim::BuiltInFilmStrip(sim::SimOptions{});
            const double grow = 0.08 / 25.4 * 4800;  // the mask's growth, 1/4800 inch
            // The positive's value for each photo value, from every pixel
            // far from dust, and how far single pixels stray from it there.
            std::vector<double> sums[3], counts[3];
            for (auto& v : sums) v.assign(256, 0);
            for (auto& v : counts) v.assign(256, 0);
            double spread[3] = {}, spreadCount = 0;
            const auto speckAt = [&](double gx, double gy, double reach) -> int {
                for (size_t k = 0; k < strip.dust.size(); ++k)
                    if (std::hypot(gx - strip.dust[k].x, gy - strip.dust[k].y) < strip.dust[k].radius + reach)
                        return int(k);
                return -1;
            };
            // Per speck and channel: the positive and the photo's local
            // value, summed over the speck grown by the mask's growth.
            std::vector<std::array<double, 3>> got(strip.dust.size()), want(strip.dust.size());
            std::vector<size_t> pixels(strip.dust.size(), 0);
            double worstPixel = 0;
            size_t differing = 0;
            for (int pass = 0; pass < 2; ++pass)
                for (uint32_t Y = 0; Y < cleaned.image.height; ++Y)
                    for (uint32_t X = 0; X < cleaned.image.width; ++X) {
                        double gx, gy, px, py;
                        if (!cleaned.map.glass(X, Y, gx, gy)) continue;
                        cleaned.map.photo(gx, gy, px, py);
                        const int speck = speckAt(gx, gy, grow);
                        const bool clear = speckAt(gx, gy, grow + 3 * cleaned.map.units) < 0;
                        if (pass == 1 && speck >= 0) ++pixels[size_t(speck)];
                        for (int ch = 0; ch < 3; ++ch) {
                            const double p = PhotoSample(*photo_, int(px), int(py), ch, false);
                            const int bin = std::clamp(int(p * 255), 0, 255);
                            const double v = cleaned.image.at(X, Y, ch);
                            if (pass == 0 && clear) {
                                sums[ch][bin] += v;
                                counts[ch][bin] += 1;
                                differing += v != plain.image.at(X, Y, ch);
                            }
                            if (pass == 1 && clear && counts[ch][bin] > 0) {
                                const double off = v - sums[ch][bin] / counts[ch][bin];
                                spread[ch] += off * off;
                                spreadCount += ch == 0;
                            }
                            if (pass == 1 && speck >= 0 && counts[ch][bin] > 0) {
                                const double expected = sums[ch][bin] / counts[ch][bin];
                                got[size_t(speck)][size_t(ch)] += v;
                                want[size_t(speck)][size_t(ch)] += expected;
                                worstPixel = std::max(worstPixel, std::fabs(v - expected));
                            }
                        }
                    }
            // Single pixels are judged against the picture's own noise there:
            // what is left of a speck lies far outside it.
            double noise = 0;
            for (int ch = 0; ch < 3; ++ch) noise = std::max(noise, std::sqrt(spread[ch] / std::max(1.0, spreadCount)));
            size_t specks = 0;
            double worstSpeck = 0;
            for (size_t k = 0; k < strip.dust.size(); ++k) {
                if (!cleaned.map.frame.contains(strip.dust[k].x, strip.dust[k].y) || pixels[k] == 0) continue;
                ++specks;
                for (int ch = 0; ch < 3; ++ch)
                    worstSpeck =
                        std::max(worstSpeck, std::fabs(got[k][size_t(ch)] - want[k][size_t(ch)]) / double(pixels[k]));
            }
            std::printf(
                "[ figures  ] %s %d dpi: %zu specks, each off the photo by %.2f %% at most; single pixels by "
                "%.2f %% (the picture's noise %.2f %%); %zu samples changed away from them\n",
                film, dpi, specks, 100 * worstSpeck / 65535, 100 * worstPixel / 65535, 100 * noise / 65535, differing);
            EXPECT_GT(specks, 0u) << "the frame holds dust";
            EXPECT_LE(worstSpeck, 0.03 * 65535) << "a speck's area is not the picture that lies under it";
            EXPECT_LE(worstPixel, std::max(0.03 * 65535, 5 * noise)) << "a pixel of a speck is left";
            EXPECT_EQ(differing, 0u) << "the cleaning changed pixels away from the dust";
        }
    }
    const Developed bw = developFrame("bw", 600, "", number);
    EXPECT_FALSE(bw.entry["cleaned"].get<bool>()) << "silver film is never cleaned from its infrared";
}

TEST_F(FilmDevelop, FramesAreTheSameOnPreviewsOfEveryResolution) {
    std::map<int, nlohmann::json> found;
    for (int dpi : {150, 300, 600}) {
        const std::string preview = scratch_->file("preview-" + std::to_string(dpi) + ".tiff");
        int code = -1;
        RunTool("-q -d " + device("neg") + " preview --resolution " + std::to_string(dpi) + " -o " + preview, &code);
        ASSERT_EQ(code, 0);
        const std::string text = RunTool("--json frames " + preview, &code);
        ASSERT_EQ(code, 0) << text;
        found[dpi] = nlohmann::json::parse(text, nullptr, false)["frames"];
    }
    ASSERT_GE(found[300].size(), 5u);
    for (int dpi : {150, 600}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(found[dpi].size(), found[300].size());
        const double k = 300.0 / dpi;
        for (size_t i = 0; i < found[300].size(); ++i) {
            const nlohmann::json &a = found[dpi][i], &b = found[300][i];
            std::printf(
                "[ figures  ] frame %zu at %d dpi, in 300 dpi pixels: %.1f %.1f %.1f %.1f (300 dpi: %d %d %d %d)\n",
                i + 1, dpi, a["left"].get<double>() * k, a["top"].get<double>() * k,
                (a["right"].get<double>() + 1) * k - 1, (a["bottom"].get<double>() + 1) * k - 1, b["left"].get<int>(),
                b["top"].get<int>(), b["right"].get<int>(), b["bottom"].get<int>());
            EXPECT_NEAR(a["left"].get<double>() * k, b["left"].get<double>(), 2);
            EXPECT_NEAR(a["top"].get<double>() * k, b["top"].get<double>(), 2);
            EXPECT_NEAR((a["right"].get<double>() + 1) * k - 1, b["right"].get<double>(), 2);
            EXPECT_NEAR((a["bottom"].get<double>() + 1) * k - 1, b["bottom"].get<double>(), 2);
        }
    }
}

}  // namespace
}  // namespace zrt::test
