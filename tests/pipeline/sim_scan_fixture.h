// A session against the virtual scanner through the exported API, as an
// application runs it: find, initialise, set up and scan whole windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/export_support.h"
#include "engine/core/scan_state.h"
#include "engine/core/scanner_engine.h"
#include "engine/core/shared_state.h"
#include "engine/transport/sim/sim_transport.h"
#include "sim/virtual_scanner.h"
#include "tests/platform/test_environment.h"
#include "zrtl5617.h"

namespace zrt::test {

// Test fixture for the virtual scanner through the exported C API. Temporary files go to a
// per-test scratch directory, and engine and shared state are reset before and after each test.
class SimScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scratch directory has to exist first, because the override is built from its path.
        scratch = std::make_unique<ScratchDir>();
        ASSERT_FALSE(scratch->path().empty());
        tempDir = std::make_unique<TempDirOverride>(scratch->path().string());
        // SharedState outlives a single test, so the fields the tests read are set to known
        // starting values: origin offset 0 and FAU position 3.
        SharedState().OriginOffset = 0;
        SharedState().FAUScanPosition = 3;
        // Clears the engine's process state, last status and request, so nothing from a previous
        // test carries over.
        Engine().process = ProcessState{};
        LastStatus() = 0;
        Engine().request = ScanRequest{};
    }

    // Stops any scan a failed test left running and closes the scanner before state is cleared.
    // The temp-dir override is dropped before the directory it points into.
    void TearDown() override {
        ::StopScanEx(0, 0);
        ::TerminateScanner(0);
        Engine().process = ProcessState{};
        LastStatus() = 0;
        Engine().request = ScanRequest{};
        Engine().config = ScanConfig{};
        tempDir.reset();
        scratch.reset();
    }

    // The code stays 0 when the query writes nothing; it is used only to label failure messages.
    uint16_t status() const {
        uint16_t code = 0;
        ::GetScannerStatus(0, &code);
        return code;
    }

    void start(const std::string& path = "sim") {
        // The path picks the virtual scanner; one test passes "sim:noise=0", so options may follow
        // a colon.
        ASSERT_EQ(::FindScannerEx(0, path.c_str()), 1) << std::hex << status();
        // Read straight after FindScannerEx, so model is the virtual scanner this session opened.
        model = sim::LastOpenedScanner();
        ASSERT_EQ(::InitializeScanner(0), 1) << std::hex << status();
        // Every session starts on the document lamp; the film tests switch lamps afterwards.
        ASSERT_EQ(::SetLamp(0, ZRTL5617_LAMP_DOCUMENT), 1) << std::hex << status();
    }

    // Positions and sizes are in 1/4800 inch, so the origin is one inch in on both axes and a
    // width of 4800 is one inch; both resolutions are set to dpi.
    static ScanParameters window(uint16_t dpi, uint8_t depth, uint16_t width, uint16_t height) {
        ScanParameters p{};
        p.XResolution = p.YResolution = dpi;
        p.XOrigin = 4800;
        p.YOrigin = 4800;
        p.Width = width;
        p.Height = height;
        p.BitDepth = depth;
        return p;
    }

    // Starts the scan set up, reads every line one call at a time and
    // stops; the lines are returned.
    std::vector<uint8_t> scanAll(uint32_t linesPerCall = 1) {
        std::vector<uint8_t> image;
        if (::StartScanEx(0, 0) != 1) {
            ADD_FAILURE() << "start failed: " << std::hex << status();
            return image;
        }
        ::DataStatus data{};
        ::GetDataStatus(0, &data);
        // The buffer holds linesPerCall lines, and each ReadScan asks for the whole buffer.
        std::vector<uint8_t> lines(size_t{data.LineBytes} * linesPerCall);
        // A remainder smaller than linesPerCall is not read; with the default of 1 every line is.
        while (data.LinesLeft >= linesPerCall) {
            if (::ReadScan(0, 0, lines.data(), static_cast<uint32_t>(lines.size())) != 1) {
                ADD_FAILURE() << "read failed: " << std::hex << status() << " with " << std::dec << data.LinesLeft
                              << " lines left";
                // Returns without stopping the scan; StopScanEx in TearDown ends it.
                return image;
            }
            image.insert(image.end(), lines.begin(), lines.end());
            ::GetDataStatus(0, &data);
        }
        // A failed stop is recorded, but the lines read are still returned.
        EXPECT_EQ(::StopScanEx(0, 0), 1) << std::hex << status();
        return image;
    }

    std::unique_ptr<ScratchDir> scratch;
    std::unique_ptr<TempDirOverride> tempDir;
    std::shared_ptr<sim::VirtualScanner> model;
};

}  // namespace zrt::test
