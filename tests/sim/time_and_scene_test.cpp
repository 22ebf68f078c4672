// Virtual time, scene files and the film strip of the virtual scanner.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/transport/controller.h"
#include "platform/clock.h"
#include "sim/scene.h"
#include "sim/scene_loader.h"
#include "tests/sim/wire.h"

namespace zrt::sim::test {
namespace {

TEST(SimTime, OpeningInstallsTheVirtualClockAndClosingRemovesIt) {
    Controller device;
    ASSERT_TRUE(device.openDevice("sim"));
    std::shared_ptr<VirtualScanner> model = LastOpenedScanner();
    ASSERT_NE(model, nullptr);
    // Opening the sim device installs the model's clock as the platform clock.
    EXPECT_EQ(platform::InstalledClock(), &model->clock());
    uint64_t before = model->nowUs();
    // The sleep runs on the installed clock, so the model's time moves by at least 60 s and NowMs
    // reads that same time in milliseconds.
    platform::SleepMs(60000);
    EXPECT_GE(model->nowUs() - before, 60'000'000u);
    EXPECT_EQ(platform::NowMs(), model->nowUs() / 1000);
    device.closeDevice();
    // Closing the device uninstalls the clock.
    EXPECT_EQ(platform::InstalledClock(), nullptr);
}

// The engine reads image data on one thread while another sleeps; both
// advance the same model.
TEST(SimTime, TwoSleepingThreadsBothProgress) {
    Wire wire;
    Job j;
    j.hold = true;
    j.rows = 300;
    ASSERT_TRUE(wire.program(j) && wire.start());
    std::atomic<bool> done{false};
    std::vector<uint8_t> data;
    std::thread reader([&] {
        ASSERT_TRUE(wire.setUpAccess(2, 0, 16));
        while (data.size() < j.rows * j.rowBytes()) {
            // Register 0xA5 counts waiting words, so doubling gives bytes, which are capped at
            // 0xEFF0 and rounded down to 16: 1001 words give 2002 bytes and then 2000.
            size_t waiting = std::min<size_t>(size_t(wire.readTriple(0xA5)) * 2, 0xEFF0) / 16 * 16;
            if (waiting == 0) {
                // A sleep on the virtual clock lets time move on, so the model can produce more
                // rows.
                platform::SleepMs(10);
                continue;
            }
            std::vector<uint8_t> block;
            ASSERT_TRUE(wire.writePair(0x72, uint32_t(waiting)));
            ASSERT_TRUE(wire.send({0x05, 0x70, uint8_t(waiting), uint8_t(waiting >> 8)}));
            ASSERT_TRUE(wire.receive(block, waiting));
            data.insert(data.end(), block.begin(), block.end());
        }
        done = true;
    });
    while (!done) platform::SleepMs(10);
    reader.join();
    EXPECT_EQ(data.size(), j.rows * j.rowBytes());
}

TEST(SimFilmStrip, SixFramesAtTheirPitchWithDustInTheInfrared) {
    Wire wire;
    const FilmStripGeometry& strip = wire.model->filmStrip();
    ASSERT_TRUE(strip.present);
    ASSERT_EQ(strip.frames.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        const Rect4800& f = strip.frames[k];
        // Frames are 24 by 36 mm with tops 38 mm apart, all inside the film window.
        EXPECT_NEAR(f.right - f.left, 24 * kMm, 1e-6);
        EXPECT_NEAR(f.bottom - f.top, 36 * kMm, 1e-6);
        if (k > 0) {
            EXPECT_NEAR(f.top - strip.frames[k - 1].top, 38 * kMm, 1e-6);
        }
        EXPECT_GE(f.left, strip.filmAreaLeft);
        EXPECT_LE(f.right, strip.filmAreaLeft + kFilmWindowWidth);
    }
    ASSERT_FALSE(strip.dust.empty());

    // An infrared row through the first speck, the lamp band centred on it.
    const DustSpeck& speck = strip.dust[0];
    // Divides the speck's frame position by 4 to get carriage steps.
    wire.model->setCarriageSteps(kGlassOriginSteps + speck.y / 4);
    int lampSteps = int((speck.y - kLampBandTopAtHome - kLampBandHeight / 2) * kFilmStepsPerInch / 4800);
    wire.model->setFilmMotorSteps(lampSteps);
    // q is the sensor sample under the speck; the window from q−32 to q+31 gives 64 samples with
    // the speck at sample 32.
    uint32_t q = uint32_t((speck.x - strip.filmAreaLeft) / 8) + 388;
    Job j;
    j.hold = true;
    // Film mode, the film lamp and the infrared channel alone.
    j.modePulses = 1 + 8;
    j.filmLamp = true;
    j.channelMask = 0x08;
    j.start = q - 32;
    j.end = q + 31;
    j.exposure[3] = 2500;
    j.rows = 1;
    std::vector<uint8_t> data;
    ASSERT_TRUE(wire.capture(j, data));
    // The speck blocks infrared, so sample 32 must fall below a third of sample 0.
    EXPECT_LT(Sample(data, j, 0, 32), Sample(data, j, 0, 0) / 3);
}

}  // namespace
}  // namespace zrt::sim::test
