// The server as a real eSCL client sees it: Debian's sane-airscan backend
// drives it through the SANE API, over loopback, against the virtual
// scanner with a scene of known colours on the glass. Line art, which that
// client does not offer, is asked for in plain requests.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include "imageio/writer_factory.h"
#include "sim/film_strip.h"
#include "tests/escl/raw_http.h"
#include "tests/escl/sane_client.h"
#include "tests/escl/serve_fixture.h"

namespace escl::test {
namespace {

using zrt::test::ScratchDir;

// The scene: 2 x 1 inch at 300 dpi, the left half red, the right half white.
constexpr int kSceneWidth = 600, kSceneHeight = 300;

std::string WriteScene(const ScratchDir& dir) {
    const std::string path = dir.file("scene.png");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    auto writer = zrt::imageio::CreateImageWriter(zrt::imageio::FileType::Png);
    std::vector<uint8_t> row(kSceneWidth * 3);
    for (int x = 0; x < kSceneWidth; ++x) {
        const bool red = x < kSceneWidth / 2;
        row[3 * x] = 255;
        row[3 * x + 1] = row[3 * x + 2] = red ? 0 : 255;
    }
    bool ok = writer->begin(file, {kSceneWidth, kSceneHeight, 3, 8, 300}, {});
    for (int y = 0; ok && y < kSceneHeight; ++y) ok = writer->writeRows(row.data(), 1);
    ok = writer->finish() && ok;
    std::fclose(file);
    return ok ? path : "";
}

// The mean of one sample over a block of pixels of an 8-bit image.
double Mean(const SaneImage& image, int channels, int x0, int x1, int y0, int y1, int channel) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += image.bytes[size_t(y) * image.bytesPerLine + size_t(x) * channels + channel];
    return sum / ((x1 - x0) * (y1 - y0));
}

// The lines above the padding a client adds below a shorter page.
int FilledLines(const SaneImage& image) {
    const auto line = [&](int y) { return image.bytes.begin() + ptrdiff_t(y) * image.bytesPerLine; };
    const uint8_t fill = image.bytes.back();
    int y = image.height;
    while (y > 0 && std::all_of(line(y - 1), line(y), [&](uint8_t v) { return v == fill; })) --y;
    return y;
}

// The columns left of the padding, over the first `rows` lines.
int FilledColumns(const SaneImage& image, int rows) {
    const uint8_t fill = image.bytes.back();
    int x = image.width;
    const auto blank = [&](int column) {
        for (int y = 0; y < rows; ++y)
            for (int c = 0; c < 3; ++c)
                if (image.bytes[size_t(y) * image.bytesPerLine + size_t(column) * 3 + c] != fill) return false;
        return true;
    };
    while (x > 0 && blank(x - 1)) --x;
    return x;
}

class ClientScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        scene_ = new std::string(WriteScene(*dir_));
        backend_ = &SaneBackend::get(dir_->path().string());
    }
    static void TearDownTestSuite() {
        delete scene_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(backend_->loaded()) << backend_->error();
        ASSERT_FALSE(scene_->empty());
        served_ = std::make_unique<ServedScanner>("sim:noise=0.5,scene=" + *scene_);
        ASSERT_TRUE(served_->bound);
    }
    std::unique_ptr<SaneDevice> open(const std::string& name, const EsclServer& server) {
        auto device = std::make_unique<SaneDevice>(*backend_, name, served_->url(server), [this] { awaitCleanUp(); });
        EXPECT_EQ(device->openStatus(), kSaneGood);
        return device;
    }
    // The scene's area: 50.8 x 25.4 mm from the glass's corner.
    static SaneScan sceneScan(const std::string& mode) { return {mode, 300, "", 0, 0, 50.8, 25.4}; }
    std::vector<JobSnapshot> servedJobs() { return served_->jobs.snapshot(0); }
    // Until the client has deleted each job it finished (its clean-up after
    // the last page): only then may the device be closed.
    void awaitCleanUp() {
        At("waiting for the client to delete its finished jobs");
        const auto settled = [&] {
            for (int scanner : {0, 1})
                for (const JobSnapshot& job : served_->jobs.snapshot(scanner))
                    if (job.state == JobState::Completed && !job.deleted) return false;
            return true;
        };
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30); !settled();) {
            if (std::chrono::steady_clock::now() > deadline) break;  // the watchdog tells if closing hangs
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static ScratchDir* dir_;
    static std::string* scene_;
    static SaneBackend* backend_;
    std::unique_ptr<ServedScanner> served_;
};

ScratchDir* ClientScan::dir_ = nullptr;
std::string* ClientScan::scene_ = nullptr;
SaneBackend* ClientScan::backend_ = nullptr;

TEST_F(ClientScan, ColourAndGreyPagesShowTheSceneWhereItLies) {
    auto device = open("glass", served_->glass);
    const SaneImage colour = device->scan(sceneScan("Color"));
    ASSERT_EQ(colour.status, kSaneGood);
    EXPECT_EQ(colour.frame, 1);
    EXPECT_NEAR(colour.width, kSceneWidth, 2);
    EXPECT_NEAR(colour.height, kSceneHeight, 2);
    ASSERT_EQ(colour.bytes.size(), size_t(colour.bytesPerLine) * colour.height);
    // The middles of the two halves, clear of the edge between them.
    const int y0 = colour.height / 4, y1 = 3 * colour.height / 4;
    const int redX = colour.width / 8, whiteX = 5 * colour.width / 8, w = colour.width / 4;
    EXPECT_GT(Mean(colour, 3, redX, redX + w, y0, y1, 0), 150);
    EXPECT_LT(Mean(colour, 3, redX, redX + w, y0, y1, 1), 80);
    EXPECT_LT(Mean(colour, 3, redX, redX + w, y0, y1, 2), 80);
    for (int c = 0; c < 3; ++c) EXPECT_GT(Mean(colour, 3, whiteX, whiteX + w, y0, y1, c), 180) << c;

    const SaneImage grey = device->scan(sceneScan("Gray"));
    ASSERT_EQ(grey.status, kSaneGood);
    EXPECT_EQ(grey.frame, 0);
    EXPECT_NEAR(grey.width, kSceneWidth, 2);
    EXPECT_NEAR(grey.height, kSceneHeight, 2);
    // Grey is the sensor's green channel: red is dark in it, white bright.
    // The green sensor sees a little of the red (its own colour response),
    // so red reads about 80, still far under half of white.
    EXPECT_LT(Mean(grey, 1, redX, redX + w, y0, y1, 0), 100);
    EXPECT_GT(Mean(grey, 1, whiteX, whiteX + w, y0, y1, 0), 180);

    const auto jobs = servedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const JobSnapshot& job : jobs) {
        EXPECT_EQ(job.state, JobState::Completed);
        EXPECT_EQ(job.imagesCompleted, 1u);
    }
}

// A PNG read as 8-bit grey (line art: 0 black, 255 white); empty when it
// cannot be read.
struct GreyPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    double whiteShare(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) const {
        size_t white = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) white += pixels[size_t(y) * width + x] > 127;
        return double(white) / ((x1 - x0) * (y1 - y0));
    }
};

GreyPicture ReadGreyPng(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    GreyPicture picture;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return picture;
    image.format = PNG_FORMAT_GRAY;
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) return {};
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

// Line art is one bit a pixel, at the threshold the client gives, else at
// one between the scene's ink and paper (red reads about 80 in grey, white
// above 180).
TEST_F(ClientScan, LineArtIsCutAtTheClientsThresholdOrBetweenInkAndPaper) {
    const auto exchange = [&](const std::string& request) {
        Connection c(served_->glass.port());
        c.send(request);
        return c.response();
    };
    const struct {
        const char* threshold;
        bool redWhite, whiteWhite;
    } cases[] = {{"", false, true}, {"40", true, true}, {"255", false, true}};
    // Grey is toned to the profile's grey, so white paper reads full white,
    // which stays white at the highest threshold too.
    for (const auto& c : cases) {
        std::string settings = Settings("BlackAndWhite1", 150, Region(0, 0, 600, 300), "image/png");
        if (*c.threshold) settings = WithThreshold(settings, c.threshold);
        const std::string posted = exchange(Request("POST", "/eSCL/ScanJobs", settings));
        ASSERT_EQ(StatusOf(posted), 201) << c.threshold;
        const std::string location = Header(posted, "Location");
        const std::string job = location.substr(location.find("/eSCL/"));
        const std::string page = ChunkedBody(exchange(Request("GET", job + "/NextDocument")));
        EXPECT_EQ(uint8_t(page.at(24)), 1) << "bits a sample";
        const GreyPicture art = ReadGreyPng(page);
        ASSERT_EQ(art.width, 300u) << c.threshold;
        ASSERT_EQ(art.height, 150u) << c.threshold;
        // The middles of the two halves, clear of the edge between them.
        const double red = art.whiteShare(30, 120, 40, 110), white = art.whiteShare(180, 270, 40, 110);
        EXPECT_EQ(red > 0.5, c.redWhite) << c.threshold << ": " << red;
        EXPECT_EQ(white > 0.5, c.whiteWhite) << c.threshold << ": " << white;
        EXPECT_TRUE(red < 0.05 || red > 0.95) << c.threshold << ": " << red;
        EXPECT_TRUE(white < 0.05 || white > 0.95) << c.threshold << ": " << white;
    }
}

TEST_F(ClientScan, TwoClientsAtOnceAreBothServedOneAfterTheOther) {
    auto first = open("first", served_->glass);
    auto second = open("second", served_->glass);
    // Whichever page starts first is held until the other client has been
    // turned away (503); that client's retry then finds the scanner free.
    served_->gate.close(0);
    auto a = std::async(std::launch::async, [&] { return first->scan(sceneScan("Color")); });
    auto b = std::async(std::launch::async, [&] { return second->scan(sceneScan("Gray")); });
    ASSERT_TRUE(served_->gate.waitHeld());
    const auto refused = [&] { return served_->glass.refusedBusy() > 0; };
    for (auto deadline = std::chrono::steady_clock::now() + kWatchdog; !refused();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second client was never turned away";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    served_->gate.open();
    const SaneImage colour = a.get(), grey = b.get();
    EXPECT_EQ(colour.status, kSaneGood);
    EXPECT_EQ(grey.status, kSaneGood);
    EXPECT_EQ(colour.bytes.size(), size_t(colour.bytesPerLine) * colour.height);
    EXPECT_EQ(grey.bytes.size(), size_t(grey.bytesPerLine) * grey.height);
    const auto jobs = servedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const JobSnapshot& job : jobs) EXPECT_EQ(job.state, JobState::Completed);
}

TEST_F(ClientScan, ACancelMidPageStopsTheScanAndTheNextScanIsWhole) {
    auto device = open("glass", served_->glass);
    // A page of many blocks stops after its first; the client cancels meanwhile.
    served_->gate.close(1);
    const SaneScan large{"Color", 300, "", 0, 0, 200, 100};
    auto cancelled = std::async(std::launch::async, [&] { return device->scan(large); });
    ASSERT_TRUE(served_->gate.waitHeld());
    device->cancel();
    served_->gate.open();
    EXPECT_NE(cancelled.get().status, kSaneGood);
    ASSERT_TRUE(served_->gate.waitEnded(1, 0));
    ASSERT_TRUE(WaitUntilFree(served_->jobs));
    const SaneImage whole = device->scan(sceneScan("Color"));
    ASSERT_EQ(whole.status, kSaneGood);
    EXPECT_NEAR(whole.height, kSceneHeight, 2);
    const auto jobs = servedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(jobs[0].state == JobState::Canceled || jobs[0].state == JobState::Aborted)
        << JobStateName(jobs[0].state);
    EXPECT_EQ(jobs[1].state, JobState::Completed);
}

TEST_F(ClientScan, AFilmJobGivesOnePagePerFrameOfTheStrip) {
    const zrt::sim::FilmStripGeometry strip = zrt::sim::BuiltInFilmStrip(zrt::sim::SimOptions{});
    size_t inside = 0;
    for (const auto& f : strip.frames) inside += f.bottom <= zrt::sim::kFilmAreaTop + 43264;
    auto device = open("film", served_->film);
    SaneScan request{"Color", 300, "ADF", 0, 0, 0, 0};
    std::vector<SaneImage> pages;
    SaneImage page = device->scan(request);
    while (page.status == kSaneGood && pages.size() <= inside) {
        pages.push_back(page);
        page = device->next();
    }
    EXPECT_EQ(page.status, kSaneNoDocs);
    ASSERT_EQ(pages.size(), inside);
    // Each page is a developed 24 x 36 mm frame at 300 dpi: upright (its
    // long side across), its film edge cropped away (0.6 mm each side), a
    // positive without the negative's orange mask. The client pads each
    // page to the area it asked for, with one value right of and below it.
    for (const SaneImage& p : pages) {
        EXPECT_EQ(p.frame, 1);
        ASSERT_EQ(p.bytes.size(), size_t(p.bytesPerLine) * p.height);
        const int rows = FilledLines(p), columns = FilledColumns(p, rows);
        EXPECT_NEAR(rows, (24 - 1.2) / 25.4 * 300, 12);
        EXPECT_NEAR(columns, (36 - 1.2) / 25.4 * 300, 12);
        const double red = Mean(p, 3, 0, columns, 0, rows, 0), blue = Mean(p, 3, 0, columns, 0, rows, 2);
        EXPECT_GT(blue, red * 0.5) << "red " << red << ", blue " << blue;
    }
    const auto jobs = served_->jobs.snapshot(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobState::Completed);
    EXPECT_EQ(jobs[0].imagesCompleted, inside);
}

}  // namespace
}  // namespace escl::test
