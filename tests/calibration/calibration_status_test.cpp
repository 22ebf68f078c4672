#include <gtest/gtest.h>

#include "calibration/calibration_fixture.h"
#include "engine/api/export_support.h"
#include "engine/calibration/cache_names.h"
#include "engine/calibration/calibration_status.h"
#include "engine/core/scan_state.h"
#include "zrtl5617.h"

namespace zrt {
namespace {

class CalibrationStatus : public test::CalibrationTest {
protected:
    void SetUp() override {
        CalibrationTest::SetUp();
        ScannerEngine& engine = Engine();
        engine.device.BusSpeed = 2;
        engine.config.AGInUse = 0;
        Engine().request.StoredParameters.XResolution = 600;
        Engine().request.StoredParameters.FilmScan = 0;
        Engine().process.LampSelection = LightSource::Document;
        LastStatus() = 0x1234;
    }

    // A reference file of the right size calibrated over `busSpeed`.
    void plantReference(uint16_t resolution, uint8_t source, uint8_t busSpeed) {
        std::vector<uint8_t> bytes(LayoutFor(resolution, LightSourceFromByte(source)).bytes(), 0);
        bytes[0] = busSpeed;
        writeBytes(ShadingCacheBaseName(resolution, LightSourceFromByte(source)), bytes);
    }

    uint8_t status() {
        uint8_t out = 0xEE;
        EXPECT_EQ(GetCalibrationStatus(0, &out), 1);
        EXPECT_EQ(LastStatus(), 0);
        return out;
    }
};

TEST_F(CalibrationStatus, MissingShortOrForeignCalibrationsAreNotUsable) {
    EXPECT_EQ(status(), 2);  // nothing there

    plantReference(600, 1, 2);
    EXPECT_EQ(status(), 2);  // no use counter
    writeCount("ZRT5617G.SHD", 3);
    EXPECT_EQ(status(), 0);

    plantReference(600, 1, 1);
    EXPECT_EQ(status(), 2);  // calibrated over USB 1.1, now on USB 2.0

    plantReference(600, 1, 2);
    auto bytes = readBytes("ZRT5617A.SHD");
    bytes.resize(bytes.size() - 2);
    writeBytes("ZRT5617A.SHD", bytes);
    EXPECT_EQ(status(), 2);  // a scan start could not load it
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 3);
}

TEST_F(CalibrationStatus, AskedForRenewalOnceAfterAThousandUses) {
    plantReference(600, 1, 2);
    writeCount("ZRT5617G.SHD", 999);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 999);

    writeCount("ZRT5617G.SHD", 1000);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 0);
    EXPECT_EQ(Engine().shading.CalibrationUseCount, 0);
    EXPECT_EQ(status(), 0);

    // With the caller's own gains in use the calibration is kept: the
    // counter only steps back.
    Engine().config.AGInUse = 1;
    writeCount("ZRT5617G.SHD", 1000);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 999);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 999);
}

TEST_F(CalibrationStatus, ChecksTheFileOfTheScanSetUp) {
    // A document scan at 2400 dpi uses the 4800 dpi calibration.
    Engine().request.StoredParameters.XResolution = 2400;
    plantReference(4800, 1, 2);
    writeCount("ZRT5617G.SHD", 0);
    EXPECT_EQ(status(), 0);

    // A film scan at 2400 dpi has its own file and counter.
    Engine().request.StoredParameters.FilmScan = 1;
    Engine().process.LampSelection = LightSource::FilmInfrared;
    EXPECT_EQ(status(), 2);
    plantReference(2400, 12, 2);
    writeCount("ZRT5617I.SHD", 1000);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 0);
    EXPECT_EQ(readCount("ZRT5617I.SHD"), 0);
}

TEST_F(CalibrationStatus, RefusesANullOutput) {
    EXPECT_EQ(GetCalibrationStatus(0, nullptr), 0);
    EXPECT_EQ(LastStatus(), 0x1234);
}

}  // namespace
}  // namespace zrt
