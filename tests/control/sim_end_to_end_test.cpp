// The control exports against the virtual scanner, as an application sees
// them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/api/export_support.h"
#include "engine/control/power_up.h"
#include "engine/transport/sim/sim_transport.h"
#include "sim/virtual_scanner.h"
#include "tests/control/control_fixture.h"
#include "zrtl5617.h"

namespace zrt::test {
namespace {

class SimControlTest : public ControlTest {
protected:
    // Terminating through the export first closes the process engine that the tests opened with
    // FindScannerEx.
    void TearDown() override {
        ::TerminateScanner(0);
        ControlTest::TearDown();
    }

    // Opens and powers up the virtual scanner at `path`.
    void start(const std::string& path) {
        // Text after "sim:" in the path picks the variant of the virtual scanner. On failure, the
        // status is printed in hex.
        ASSERT_EQ(::FindScannerEx(0, path.c_str()), 1) << std::hex << LastStatus();
        // Gives access to the model, so tests can read its registers, motor steps and buttons
        // directly.
        model = sim::LastOpenedScanner();
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(::InitializeScanner(0), 1) << std::hex << LastStatus();
    }

    uint16_t status() const {
        uint16_t code = 0;
        ::GetScannerStatus(0, &code);
        return code;
    }

    std::shared_ptr<sim::VirtualScanner> model;
};

TEST_F(SimControlTest, PowerUpMeasuresTheOriginAndParksTheFilmAdapter) {
    start("sim");
    const uint16_t origin = SharedState().OriginOffset;
    // The reference edge lies between the home sensor and the glass origin.
    EXPECT_GT(origin, 300);
    EXPECT_LT(origin, 1495);
    EXPECT_EQ(Engine().OriginOffset, origin);
    // Parked: the film motor sits next to its home sensor, the operation
    // lines are down.
    EXPECT_LT(model->filmMotorSteps(), 100);
    EXPECT_EQ(model->peekRegister(0x60) & 0x01, 0);
    EXPECT_EQ(model->peekRegister(0x9B) & 0x04, 0);
    EXPECT_EQ(status(), status::Ok);
}

TEST_F(SimControlTest, ASecondEngineSkipsTheResetAndThePowerUp) {
    start("sim");
    const uint16_t origin = SharedState().OriginOffset;
    // A marker the controller reset would clear.
    ASSERT_TRUE(Engine().device.writeControllerRegister(0x0F, 0x5A));
    const double carriage = model->carriageSteps();
    ::TerminateScanner(0);

    ScannerEngine second;
    // The second engine gets a transport to the same model, so it sees the state the first engine
    // left behind.
    ASSERT_EQ(FindScanner(second, "sim", sim::CreateSimTransport(model)), 1) << std::hex << LastStatus();
    bool ranPowerUp = true;
    EXPECT_EQ(InitializeScanner(second, ranPowerUp), status::Ok);
    EXPECT_FALSE(ranPowerUp);
    EXPECT_EQ(second.OriginOffset, origin);
    EXPECT_EQ(model->writtenRegister(0x0F), 0x5A);
    EXPECT_EQ(model->carriageSteps(), carriage);
    second.device.closeDevice();
    Engine().process.DeviceOpened = 0;
}

TEST_F(SimControlTest, FilmGuideCheckFindsThePatternOnlyThroughBareGlass) {
    // The guide pattern is found only when the glass is bare and the guide is present.
    start("sim:scene=none");
    EXPECT_EQ(::SetLamp(0, 255), 0);
    EXPECT_EQ(status(), status::FilmGuideFound);
    ::TerminateScanner(0);

    start("sim:scene=none,guide=missing");
    EXPECT_EQ(::SetLamp(0, 255), 0);
    EXPECT_EQ(status(), status::FilmGuideNotFound);
    ::TerminateScanner(0);

    // The chart on the glass covers the lid and its guide.
    start("sim");
    EXPECT_EQ(::SetLamp(0, 255), 0);
    EXPECT_EQ(status(), status::FilmGuideNotFound);
}

TEST_F(SimControlTest, TpuModeAndFilmSourcesFollowTheAdapter) {
    start("sim");
    uint8_t mode = 7;
    EXPECT_EQ(::GetTPUMode(0, &mode), 1);
    EXPECT_EQ(mode, 1);
    // With the adapter present, lamp 4 succeeds and is recorded as 12.
    EXPECT_EQ(::SetLamp(0, 4), 1);
    EXPECT_EQ(ToByte(Engine().process.LampSelection), 12);
    ::TerminateScanner(0);

    // Without the film adapter, the mode reads 0 and both film sources and the guide check fail,
    // while the document lamp still succeeds.
    start("sim:film=none");
    EXPECT_EQ(::GetTPUMode(0, &mode), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(::SetLamp(0, ZRTL5617_LAMP_INFRARED_REPLAY), 0);
    EXPECT_EQ(status(), status::NoFilmAdapterForFilmSource);
    EXPECT_EQ(::SetLamp(0, 255), 0);
    EXPECT_EQ(status(), status::NoFilmAdapterForGuideCheck);
    EXPECT_EQ(::SetLamp(0, ZRTL5617_LAMP_DOCUMENT), 1);
}

TEST_F(SimControlTest, ADarkScannerFindsNoOriginAndABusyOneIsNotSetUp) {
    // With the lamp off, power-up finds no edge, and the shared origin stays 0.
    ASSERT_EQ(::FindScannerEx(0, "sim:lamp=off"), 1);
    EXPECT_EQ(::InitializeScanner(0), 0);
    EXPECT_EQ(status(), status::OriginNotFound);
    EXPECT_EQ(SharedState().OriginOffset, 0);
    ::TerminateScanner(0);

    // A busy scanner fails at FindScannerEx with DeviceActive and is never marked opened. The
    // other product id fails with OpenFailed.
    EXPECT_EQ(::FindScannerEx(0, "sim:busy=1"), 0);
    EXPECT_EQ(status(), status::DeviceActive);
    EXPECT_EQ(Engine().process.DeviceOpened, 0u);
    EXPECT_EQ(::FindScannerEx(0, "sim:pid=0x3c43"), 0);
    EXPECT_EQ(status(), status::OpenFailed);
}

// One self-test run: name becomes the test's name, path picks the model, and expected is the
// status it must end with.
struct SelfTestCase {
    const char* name;
    const char* path;
    int32_t type;
    StatusCode expected;
};

class SimSelfTest : public SimControlTest, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(SimSelfTest, ReportsTheModelsHealth) {
    start(GetParam().path);
    // The export returns 1 only when the expected status is Ok. A following type 1 call repeats
    // that same verdict.
    EXPECT_EQ(::TestScanner(0, GetParam().type, 0, 0, 0), GetParam().expected == status::Ok ? 1 : 0);
    EXPECT_EQ(status(), GetParam().expected);
    EXPECT_EQ(::TestScanner(0, 1, 0, 0, 0), GetParam().expected == status::Ok ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SimSelfTest,
    ::testing::Values(SelfTestCase{"CarriageRunHealthy", "sim", 4, status::Ok},
                      SelfTestCase{"SensorHealthy", "sim", 5, status::Ok},
                      SelfTestCase{"SensorLampDead", "sim:lamp=dead", 5, status::SensorTestTooDark},
                      SelfTestCase{"SensorLeak", "sim:sensor=leak", 5, status::SensorTestDarkTooBright},
                      SelfTestCase{"BurnInEnds", "sim", 0, status::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimControlTest, ButtonsReadThroughTheExport) {
    start("sim");
    uint8_t report[2] = {};
    // Each button from 1 to 7 reports 0x80 in the first byte and only its own bit in the second.
    // For example, button 3 gives 0x04.
    for (int button = 1; button <= 7; ++button) {
        model->pressButton(button);
        EXPECT_EQ(::ReadPushButton(0, report), 1);
        EXPECT_EQ(report[0], 0x80) << button;
        EXPECT_EQ(report[1], 1 << (button - 1)) << button;
    }
    // After release, both report bytes read 0.
    model->releaseButtons();
    EXPECT_EQ(::ReadPushButton(0, report), 1);
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(report[1], 0);
}

}  // namespace
}  // namespace zrt::test
