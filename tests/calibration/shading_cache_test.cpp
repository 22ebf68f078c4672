/*
 * Tests the shading cache files: their names per resolution and light source, their sizes from
 * LayoutFor, and the saved layout of a 13-byte header followed by white and dark tables. Saving
 * resets the use counter. Loading picks the dark sub-block from the scan's line period and
 * recomputes gain and offset through ComputeShading. Short or missing files, planted links and
 * failed saves are checked, and a failed save must leave the previous calibration in place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "calibration/calibration_fixture.h"
#include "engine/calibration/cache_names.h"
#include "engine/calibration/shading_cache.h"
#include "engine/calibration/shading_compute.h"

namespace zrt {
namespace {

TEST(ShadingCacheNames, OneFilePerResolutionAndKind) {
    struct Case {
        uint16_t resolution;
        uint8_t source;
        const char* name;
    };
    const Case cases[] = {
        {600, 1, "ZRT5617A.SHD"},   {1200, 1, "ZRT5617B.SHD"}, {4800, 1, "ZRT5617C.SHD"},  {2400, 1, "Unknown.shd"},
        {900, 1, "Unknown.shd"},    {600, 12, "ZRT5617D.SHD"}, {1200, 12, "ZRT5617E.SHD"}, {2400, 4, "ZRT5617H.SHD"},
        {4800, 12, "ZRT5617F.SHD"}, {300, 12, "Unknown.shd"},  {0, 12, "Unknown.shd"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ShadingCacheBaseName(c.resolution, LightSourceFromByte(c.source)), c.name)
            << c.resolution << " dpi, source " << int(c.source);
    EXPECT_STREQ(UseCountBaseName(LightSource::Document), "ZRT5617G.SHD");
    EXPECT_STREQ(UseCountBaseName(LightSource::FilmInfrared), "ZRT5617I.SHD");
    // Both film light sources share one use counter.
    EXPECT_STREQ(UseCountBaseName(LightSource::FilmLamp), "ZRT5617I.SHD");
}

TEST(ShadingCacheNames, FileSizes) {
    // 13 + 40·5104 = 204173.
    EXPECT_EQ(LayoutFor(600, LightSource::Document).bytes(), 204173u);      // P 5104, Q 4 x 5104
    // 13 + 16·3200 = 51213: one dark block per channel.
    EXPECT_EQ(LayoutFor(2400, LightSource::FilmInfrared).bytes(), 51213u);  // P = Q = 3200
    EXPECT_EQ(LayoutFor(1200, LightSource::Document).bytes(), 13u + 16u * 10208u);
    // 4800 dpi documents also have a single dark block: 13 + 16·40832 = 653325.
    EXPECT_EQ(LayoutFor(4800, LightSource::Document).bytes(), 653325u);
}

class ShadingCache : public test::CalibrationTest {
protected:
    void SetUp() override {
        CalibrationTest::SetUp();
        ASSERT_TRUE(engine.shading.allocate());
        ASSERT_TRUE(white.allocate());
        ASSERT_TRUE(dark.allocate());
        engine.device.BusSpeed = 2;
        exposure.level = {255, 254, 253, 252};
        exposure.exposure = {0x1234, 0x2345, 0x3456, 0x4567};
        for (uint32_t ch = 0; ch < 4; ++ch) {
            for (uint32_t i = 0; i < kShadingEntries; ++i) {
                // Values differ by channel and pixel, so a word copied from the wrong place is
                // detected.
                white.table[ch][i] = static_cast<uint16_t>(40000 + ch * 1000 + i % 997);
                dark.table[ch][i] = static_cast<uint16_t>(ch * 100 + i % 89);
            }
        }
    }

    bool save(uint16_t resolution, uint8_t source) {
        return SaveShadingCache(engine, resolution, LightSourceFromByte(source), exposure, white.set(), dark.set());
    }

    bool load(uint16_t resolution, uint8_t source, bool countUse = false) {
        return LoadShadingCache(engine, resolution, LightSourceFromByte(source), loaded, countUse);
    }

    ScannerEngine engine;
    ReferenceBuffers white, dark;
    ChannelExposure exposure;
    ChannelExposure loaded;
};

TEST_F(ShadingCache, SavesTheLayoutAndAZeroUseCount) {
    // A nonzero counter shows that saving resets it.
    writeCount("ZRT5617G.SHD", 77);
    ASSERT_TRUE(save(600, 1));
    const auto bytes = readBytes("ZRT5617A.SHD");
    ASSERT_EQ(bytes.size(), 204173u);
    EXPECT_EQ(bytes[0], 2);  // bus speed
    // The header is bus speed, four levels, then four exposures low byte first, so 0x1234 is
    // stored as 0x34, 0x12.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 13),
              (std::vector<uint8_t>{255, 254, 253, 252, 0x34, 0x12, 0x45, 0x23, 0x56, 0x34, 0x67, 0x45}));
    auto word = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
    const size_t P = 5104, Q = 4 * 5104;
    EXPECT_EQ(word(13), white.table[0][0]);
    EXPECT_EQ(word(13 + 2 * P + 2 * 7), white.table[1][7]);
    EXPECT_EQ(word(13 + 8 * P), dark.table[0][0]);
    // Dark data starts at 13 + 8·P; channel 1 is a further Q words in, and sub-block 3 a further
    // 3·P.
    EXPECT_EQ(word(13 + 8 * P + 2 * Q + 2 * (3 * P + 5)), dark.table[1][3 * P + 5]);  // sub-block 3
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 0);
    EXPECT_EQ(engine.shading.CalibrationUseCount, 0);
    // A successful save leaves no ZRT5617A.SHD.new behind.
    EXPECT_FALSE(std::filesystem::exists(pathOf("ZRT5617A.SHD.new")));

    ASSERT_TRUE(save(2400, 12));
    EXPECT_EQ(readBytes("ZRT5617H.SHD").size(), 51213u);
    EXPECT_EQ(readCount("ZRT5617I.SHD"), 0);
}

// A 150 dpi 8-bit document scan over USB 1.1 runs with the 300 dpi line
// period: dark sub-block 1.
TEST_F(ShadingCache, LoadsTheDarkSubBlockOfTheScanAndComputesTheCorrection) {
    ASSERT_TRUE(save(600, 1));
    engine.device.BusSpeed = 1;
    engine.config.Depth = 8;
    // At 150 dpi, 8-bit, bus 1 the DarkSubBlock table gives sub-block 1.
    ASSERT_TRUE(load(150, 1, true));

    const uint32_t P = 5104;
    ShadingTables& t = engine.shading;
    EXPECT_EQ(t.ShadingEntryCount, P);
    EXPECT_EQ(loaded.level, exposure.level);
    EXPECT_EQ(loaded.exposure, exposure.exposure);
    for (uint32_t ch = 0; ch < 4; ++ch) {
        for (uint32_t i : {0u, 1u, 2000u, P - 1}) {
            EXPECT_EQ(t.ShadingWhiteCopy[ch][i], white.table[ch][i]);
            uint16_t w = white.table[ch][i];
            // Sub-block 1 of the dark table starts at entry P.
            uint16_t d = dark.table[ch][P + i];
            std::array<uint16_t*, 4> wp{}, dp{};
            wp[ch] = &w;
            dp[ch] = &d;
            // ComputeShading turns w and d in place into the expected gain and offset; the other
            // channels' pointers stay null.
            ComputeShading(1, LightSource::Document, wp, dp);
            EXPECT_EQ(t.ShadingGain[ch][i], w) << "channel " << ch << " pixel " << i;
            EXPECT_EQ(t.ShadingOffset[ch][i], d) << "channel " << ch << " pixel " << i;
        }
    }
    // countUse raises both the file counter and the engine's; the following load without it leaves
    // them at 1.
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 1);
    EXPECT_EQ(t.CalibrationUseCount, 1);
    ASSERT_TRUE(load(150, 1, false));
    EXPECT_EQ(readCount("ZRT5617G.SHD"), 1);
}

TEST(DarkSubBlock, FollowsTheLinePeriodOfTheScan) {
    struct Case {
        uint16_t resolution;
        uint32_t bus;
        uint8_t depth;
        unsigned block;
    };
    const Case cases[] = {
        {75, 1, 24, 3},  {75, 1, 8, 0},   {75, 2, 8, 3},   {150, 1, 48, 2}, {150, 1, 8, 1},
        {150, 2, 8, 2},  {300, 1, 48, 1}, {300, 1, 24, 2}, {300, 2, 8, 2},  {300, 2, 48, 1},
        {600, 1, 48, 0}, {600, 1, 16, 1}, {600, 2, 16, 0}, {1200, 1, 8, 0}, {200, 2, 8, 0},
    };
    // Depth and bus change the block: 150 dpi on bus 1 gives 2 at 48 bits but 1 at 8 bits.
    for (const auto& c : cases)
        EXPECT_EQ(DarkSubBlock(c.resolution, c.bus, c.depth), c.block)
            << c.resolution << " dpi, bus " << c.bus << ", depth " << int(c.depth);
}

TEST_F(ShadingCache, AScanLoadsTheFileOfItsCalibrationResolution) {
    EXPECT_FALSE(load(900, 1));
    ASSERT_TRUE(save(1200, 1));
    EXPECT_TRUE(load(900, 1));  // raised to 1200
    EXPECT_EQ(engine.shading.ShadingEntryCount, 10208u);

    ASSERT_TRUE(save(4800, 1));
    EXPECT_TRUE(load(2400, 1));  // documents at 2400 use the 4800 calibration
    EXPECT_EQ(engine.shading.ShadingEntryCount, 40832u);

    // Film has no fallback to a larger resolution.
    EXPECT_FALSE(load(2400, 12));
    ASSERT_TRUE(save(2400, 12));
    EXPECT_TRUE(load(2400, 12));
    EXPECT_EQ(engine.shading.ShadingEntryCount, 3200u);
}

TEST_F(ShadingCache, AShortOrMissingFileDoesNotLoad) {
    ASSERT_TRUE(save(1200, 1));
    // Marker values show whether a failed load touched the tables.
    engine.shading.ShadingGain[0][0] = 4242;
    engine.shading.ShadingEntryCount = 17;

    auto bytes = readBytes("ZRT5617B.SHD");
    // The file is now one byte short of its layout size.
    bytes.pop_back();
    writeBytes("ZRT5617B.SHD", bytes);
    EXPECT_FALSE(load(1200, 1));
    EXPECT_EQ(engine.shading.ShadingGain[0][0], 4242);  // the engine keeps what it had
    EXPECT_EQ(engine.shading.ShadingEntryCount, 17u);

    ASSERT_TRUE(save(1200, 1));
    // A one-byte counter and a missing counter both make the load fail.
    writeBytes("ZRT5617G.SHD", {0x05});  // a counter of one byte
    EXPECT_FALSE(load(1200, 1));
    std::filesystem::remove(pathOf("ZRT5617G.SHD"));
    EXPECT_FALSE(load(1200, 1));

    ASSERT_TRUE(save(1200, 1));
    // The load also fails when a channel of the engine's white copy has no storage.
    engine.shading.ShadingWhiteCopy[2].clear();
    EXPECT_FALSE(load(1200, 1));
}

// Symbolic links are a POSIX matter: on Windows creating one takes a
// privilege, and the MinGW runtime cannot plant one.
#if !defined(_WIN32)
TEST_F(ShadingCache, NeverFollowsAPlantedLink) {
    ASSERT_TRUE(save(1200, 1));
    const std::string victim = pathOf("victim");
    std::filesystem::rename(pathOf("ZRT5617B.SHD"), victim);
    std::filesystem::create_symlink(victim, pathOf("ZRT5617B.SHD"));
    // A link under the cache name is refused even though its target holds valid data.
    EXPECT_FALSE(load(1200, 1));  // the link's target is a valid file, but not ours

    const auto before = readBytes("victim");
    // A link under the counter's temporary name must not be written through; the victim's bytes
    // are compared afterwards.
    std::filesystem::create_symlink(victim, pathOf("ZRT5617G.SHD.new"));
    exposure.exposure[0] = 1;
    ASSERT_TRUE(save(1200, 1));
    EXPECT_EQ(readBytes("victim"), before);
    EXPECT_FALSE(std::filesystem::is_symlink(pathOf("ZRT5617B.SHD")));
    EXPECT_TRUE(load(1200, 1));
    // The new exposure loads back, so the save replaced the link at ZRT5617B.SHD with a regular
    // file.
    EXPECT_EQ(loaded.exposure[0], 1);
}
#endif

TEST_F(ShadingCache, AFailedSaveKeepsThePreviousCalibration) {
    ASSERT_TRUE(save(1200, 1));
    const auto previous = readBytes("ZRT5617B.SHD");

    // The use counter's name is taken by a directory: the counter cannot
    // be put in place.
    std::filesystem::remove(pathOf("ZRT5617G.SHD"));
    std::filesystem::create_directory(pathOf("ZRT5617G.SHD"));
    // The directory is made non-empty so it cannot be replaced by a rename or a plain removal.
    std::filesystem::create_directory(pathOf("ZRT5617G.SHD/keep"));
    EXPECT_FALSE(save(1200, 1));
    // The failed save leaves no temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(pathOf("ZRT5617G.SHD.new")));

    // The reference file's name is taken by a directory.
    std::filesystem::create_directory(pathOf("ZRT5617E.SHD"));
    std::filesystem::create_directory(pathOf("ZRT5617E.SHD/keep"));
    // Film at 1200 dpi saves to ZRT5617E.SHD, whose name is now taken.
    EXPECT_FALSE(save(1200, 12));
    EXPECT_FALSE(std::filesystem::exists(pathOf("ZRT5617E.SHD.new")));

    // A temporary directory that does not exist.
    {
        test::TempDirOverride missing(pathOf("missing/deeper"));
        EXPECT_FALSE(save(1200, 1));
    }
    // After all three failures, ZRT5617B.SHD still has its earlier size.
    EXPECT_EQ(readBytes("ZRT5617B.SHD").size(), previous.size());
}

}  // namespace
}  // namespace zrt
