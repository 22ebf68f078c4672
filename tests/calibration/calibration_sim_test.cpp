// Calibrations through the exports on the virtual scanner.
#include <gtest/gtest.h>

#include <filesystem>

#include "calibration/calibration_fixture.h"
#include "engine/api/export_support.h"
#include "zrtl5617.h"

namespace zrt {
namespace {

// Each test runs on scanner index 0, found through the "sim" backend and initialized before the
// body. It is terminated before the base class removes the directory.
class SimCalibration : public test::CalibrationTest {
protected:
    void SetUp() override {
        CalibrationTest::SetUp();
        // The exports return 1 on success; on failure the engine's last status is printed in hex.
        ASSERT_EQ(FindScannerEx(0, "sim"), 1) << std::hex << lastStatus();
        ASSERT_EQ(InitializeScanner(0), 1) << std::hex << lastStatus();
    }

    void TearDown() override {
        TerminateScanner(0);
        CalibrationTest::TearDown();
    }

    // Stays 0xFFFF if GetScannerStatus writes nothing.
    uint16_t lastStatus() {
        uint16_t value = 0xFFFF;
        GetScannerStatus(0, &value);
        return value;
    }

    void setScan(uint16_t resolution, uint8_t filmScan) {
        ::ScanParameters p{};
        p.XResolution = p.YResolution = resolution;
        // Film scans get a nonzero origin; document scans start at the corner.
        p.XOrigin = filmScan ? 9968 : 0;
        p.YOrigin = filmScan ? 9222 : 0;
        p.Width = 4800;
        p.Height = 4800;
        p.FilmScan = filmScan;
        p.BitDepth = 24;
        ASSERT_EQ(SetScanParameter(0, &p), 1) << std::hex << lastStatus();
    }

    uint8_t calibrationState() {
        // 0xEE is not a state the tests expect, so an output left unwritten shows up as a failed
        // comparison.
        uint8_t out = 0xEE;
        EXPECT_EQ(GetCalibrationStatus(0, &out), 1);
        return out;
    }
};

TEST_F(SimCalibration, DocumentAt600DpiMakesTheScanReady) {
    ASSERT_EQ(SetLamp(0, ZRTL5617_LAMP_DOCUMENT), 1) << std::hex << lastStatus();
    setScan(300, 0);
    // 2 is the state that the status tests give for a missing calibration.
    EXPECT_EQ(calibrationState(), 2);

    ASSERT_EQ(DoCalibration(0, 0, 3, 0), 1) << std::hex << lastStatus();  // 300 dpi raised to 600
    EXPECT_EQ(lastStatus(), 0);
    // 13 header bytes, plus 4 white channels of 5104 words, plus 4 dark channels of 4 × 5104
    // words: 13 + 2·(4·5104 + 16·5104) = 204173.
    EXPECT_EQ(std::filesystem::file_size(pathOf("ZRT5617A.SHD")), 204173u);
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 0);
    EXPECT_EQ(calibrationState(), 0);

    // The white reference is bright and the dark reference dark, in every
    // sub-block the scan starts may pick.
    const auto bytes = readBytes("ZRT5617A.SHD");
    // Files store 16-bit samples low byte first.
    auto word = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8)); };
    const size_t P = 5104;
    for (size_t ch = 0; ch < 3; ++ch) {
        // White channel ch starts at 13 + 2·P·ch; the middle pixel P/2 = 2552 is sampled.
        const uint32_t white = word(13 + 2 * P * ch + 2 * (P / 2));
        for (size_t block = 0; block < 4; ++block) {
            // Dark data follows the 8·P white bytes, and each channel holds 4 sub-blocks of P
            // words; for channel 1, sub-block 2 this is 13 + 40832 + 40832 + 2·(10208 + 2552) =
            // 107197.
            const uint32_t dark = word(13 + 8 * P + 2 * 4 * P * ch + 2 * (block * P + P / 2));
            EXPECT_GT(white, dark + 10000) << "channel " << ch << " sub-block " << block;
        }
    }
    EXPECT_EQ(bytes[0], 2);  // calibrated over USB 2.0

    // A scan start loads it and counts the use.
    ASSERT_EQ(StartScanEx(0, 0), 1) << std::hex << lastStatus();
    EXPECT_EQ(StopScanEx(0, 0), 1) << std::hex << lastStatus();
    // One start and stop raises the counter from 0 to 1.
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 1);
}

TEST_F(SimCalibration, ASaveThatCannotBeWrittenIsReported) {
    ASSERT_EQ(SetLamp(0, ZRTL5617_LAMP_DOCUMENT), 1) << std::hex << lastStatus();
    {
        test::TempDirOverride missing(pathOf("no/such/directory"));
        // The 1200 dpi document calibration would go to ZRT5617B.SHD; with the directory missing
        // the save fails and the whole call reports failure.
        EXPECT_EQ(DoCalibration(0, 0, 0, 1200), 0);
        EXPECT_EQ(lastStatus(), status::CalibrationComputeFailed);
    }
    // Once the override ends, the test's own directory holds no file from the failed run either.
    EXPECT_FALSE(std::filesystem::exists(pathOf("ZRT5617B.SHD")));
}

TEST_F(SimCalibration, FilmAt600Dpi) {
    ASSERT_EQ(SetLamp(0, ZRTL5617_LAMP_FILM_INFRARED), 1) << std::hex << lastStatus();
    ASSERT_EQ(DoCalibration(0, 1, 0, 600), 1) << std::hex << lastStatus();
    // Film files carry one dark block per channel: 13 + 4 channels × (white + dark) × 2 bytes ×
    // 800 pixels.
    EXPECT_EQ(std::filesystem::file_size(pathOf("ZRT5617D.SHD")), 13u + 16u * 800u);
    EXPECT_EQ(readCount("ZRT5617I.SHD"), 0);
    setScan(600, 1);
    // After a film scan that matches the calibration is set up, the state reads 0, meaning usable.
    EXPECT_EQ(calibrationState(), 0);
}

}  // namespace
}  // namespace zrt
