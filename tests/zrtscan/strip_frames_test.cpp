// The frames zrtscan finds on previews of the virtual film, judged against
// the model's strip: every whole frame in the film window, numbered as the
// strip is (frame 1 is the strip's first frame), on black-and-white film as
// on colour film, and whatever the photos on the film show: a uniform grey
// card, or a night sky that on a slide is as black as the film between
// the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/film_strip.h"
#include "sim/sim_options.h"
#include "tests/platform/test_environment.h"
#include "tests/support/scene_writer.h"
#include "tests/support/zrtscan_run.h"

namespace zrt::test {
namespace {

class StripFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scratch_ = new ScratchDir; }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }

    static std::string Run(const std::string& args, int* code) {
        const std::string temp = scratch_->file("tool-temp");
        std::filesystem::create_directories(temp);
        return RunZrtscan(args, temp, code);
    }

    // The frames found on a preview of `device` at `dpi`.
    static nlohmann::json frames(const std::string& device, int dpi) {
        const std::string preview = scratch_->file("preview-" + std::to_string(counter_++) + ".tiff");
        int code = -1;
        std::string text =
            Run("-q -d " + device + " preview --resolution " + std::to_string(dpi) + " -o " + preview, &code);
        EXPECT_EQ(code, 0) << text;
        text = Run("--json frames " + preview, &code);
        EXPECT_EQ(code, 0) << text;
        const nlohmann::json summary = nlohmann::json::parse(text, nullptr, false);
        return summary.contains("frames") ? summary["frames"] : nlohmann::json::array();
    }

    // The film photo `name`: `fill` gives each pixel's 8-bit R, G, B.
    template <typename Fill>
    static std::string photo(const std::string& name, Fill fill) {
        sim::Image photo;
        photo.width = 360, photo.height = 240, photo.channels = 3;
        photo.samples.resize(size_t(photo.width) * photo.height * 3);
        for (int y = 0; y < photo.height; ++y)
            for (int x = 0; x < photo.width; ++x) {
                const std::array<int, 3> rgb = fill(x, y);
                for (int c = 0; c < 3; ++c)
                    photo.samples[(size_t(y) * photo.width + size_t(x)) * 3 + size_t(c)] = uint16_t(rgb[c] * 257);
            }
        const std::string path = scratch_->file(name + ".ppm");
        EXPECT_TRUE(WritePnm(path, photo, 8));
        return path;
    }

    static ScratchDir* scratch_;
    static int counter_;
};

ScratchDir* StripFrames::scratch_ = nullptr;
int StripFrames::counter_ = 0;

// The model's frames that lie wholly in the film window, in preview rows.
struct Expected {
    double top, bottom;
};
std::vector<Expected> WholeFrames(int dpi) {
    sim::SimOptions options;
    const sim::FilmStripGeometry strip = sim::BuiltInFilmStrip(options);
    // The window's height: the preview's, as the film area's.
    const double areaBottom = sim::kFilmAreaTop + 43264;
    std::vector<Expected> frames;
    for (const sim::Rect4800& f : strip.frames)
        if (f.bottom <= areaBottom)
            frames.push_back({(f.top - sim::kFilmAreaTop) * dpi / 4800, (f.bottom - sim::kFilmAreaTop) * dpi / 4800});
    return frames;
}

// Each found frame is the strip's frame of its number, with its polarity.
void ExpectStripFrames(const nlohmann::json& found, int dpi, const char* polarity) {
    const std::vector<Expected> expected = WholeFrames(dpi);
    ASSERT_EQ(found.size(), expected.size()) << found.dump();
    const double slack = 0.5 * dpi / 25.4;  // half a millimetre
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k + 1));
        EXPECT_EQ(found[k]["number"], int(k + 1));
        EXPECT_NEAR(found[k]["top"].get<double>(), expected[k].top, slack);
        EXPECT_NEAR(found[k]["bottom"].get<double>() + 1, expected[k].bottom, slack);
        EXPECT_EQ(found[k]["polarity"], polarity);
    }
}

TEST_F(StripFrames, BlackAndWhiteStripHasTheColourStripsFramesAtEveryPreviewResolution) {
    const struct { int dpi, seed; } cases[] = {{150, 1}, {300, 2}, {600, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, seed " + std::to_string(c.seed));
        const std::string seed = ",seed=" + std::to_string(c.seed);
        const nlohmann::json colour = frames("sim:film=neg" + seed, c.dpi);
        const nlohmann::json silver = frames("sim:film=bw" + seed, c.dpi);
        ExpectStripFrames(colour, c.dpi, "negative");
        ExpectStripFrames(silver, c.dpi, "negative");
        ASSERT_EQ(silver.size(), colour.size());
        // The finder searches at 300 dpi: one of its pixels apart at most.
        const double pixel = std::max(1.0, c.dpi / 300.0);
        for (size_t k = 0; k < colour.size(); ++k)
            for (const char* edge : {"left", "top", "right", "bottom"})
                EXPECT_NEAR(silver[k][edge].get<double>(), colour[k][edge].get<double>(), pixel) << edge << " " << k;
    }
}

TEST_F(StripFrames, PhotosOfAGreyCardOrANightSkyKeepEveryFrame) {
    std::vector<std::pair<std::string, std::string>> photos;
    for (int grey : {90, 128, 200})
        photos.push_back({"grey " + std::to_string(grey), photo("grey" + std::to_string(grey), [grey](int, int) {
                              return std::array<int, 3>{grey, grey, grey};
                          })});
    // A dark blue-black sky with scattered stars, brighter toward the horizon.
    photos.push_back({"night sky", photo("night", [](int x, int y) {
                          const uint32_t hash = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
                          if ((hash * 2654435761u) >> 24 == 0) return std::array<int, 3>{250, 250, 250};
                          const int sky = 3 + 6 * y / 240;
                          return std::array<int, 3>{sky, sky, sky + 4};
                      })});
    for (const auto& [name, path] : photos)
        for (const char* film : {"neg", "pos", "bw"}) {
            SCOPED_TRACE(name + " on " + film);
            ExpectStripFrames(frames(std::string("sim:film=") + film + ",film_scene=" + path, 150), 150,
                              std::string(film) == "pos" ? "positive" : "negative");
        }
}

}  // namespace
}  // namespace zrt::test
