/*
 * Checks the status table built from the header's list macro. Each value and name must occur once,
 * and each text must be longer than five characters. StatusMeaning and Zrtl5617StatusName must
 * give back exactly the list's text and name for every value. A few values outside the list are
 * checked for null or non-null results. The second test ties named constants to fixed numbers,
 * since the first test only compares the list with the lookups built from it.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "engine/domain/status_codes.h"

namespace zrt {
namespace {

// One row of the list as the macro expands it: the stringized identifier, its numeric value and
// its meaning text.
struct Entry {
    const char* name;
    StatusCode value;
    const char* text;
};

// The whole list, as the public header gives it.
constexpr Entry kEntries[] = {
#define ZRT_TEST_ENTRY(name, value, text) {#name, value, text},
    ZRTL5617_STATUS_LIST(ZRT_TEST_ENTRY)
#undef ZRT_TEST_ENTRY
};

TEST(StatusMeaning, EveryValueOfTheListHasItsNameAndText) {
    // If the macro expanded to nothing, the loop below would pass with no checks, so a lower bound
    // on the count is asserted first.
    ASSERT_GT(std::size(kEntries), 100u);
    std::set<StatusCode> values;
    std::set<std::string> names;
    for (const Entry& entry : kEntries) {
        // set::insert reports false in .second when the value is already present, so a duplicate
        // fails here with its value printed in hex.
        EXPECT_TRUE(values.insert(entry.value).second) << "value twice: " << std::hex << entry.value;
        EXPECT_TRUE(names.insert(entry.name).second) << "name twice: " << entry.name;
        // Rules out empty or very short meaning texts.
        EXPECT_GT(std::string(entry.text).size(), 5u) << entry.name;
        // EXPECT_STREQ compares contents, so the lookup may return any pointer whose text equals
        // the list's.
        EXPECT_STREQ(StatusMeaning(entry.value), entry.text) << entry.name;
        EXPECT_STREQ(Zrtl5617StatusName(entry.value), entry.name);
    }
    // The per-channel shading upload values follow the first one.
    for (StatusCode code : {0x9B38, 0x9B39, 0x9B3B, 0x9B3C, 0x9B3D}) {
        // Only requires that some text is returned for these codes, not what it says.
        EXPECT_NE(StatusMeaning(code), nullptr) << std::hex << code;
    }
    // Values without an entry give nullptr from both lookups; 0x9B2E lies between the listed
    // 0x9B1A and 0x9B3A yet has none.
    EXPECT_EQ(StatusMeaning(0x1234), nullptr);
    EXPECT_EQ(StatusMeaning(0x9B2E), nullptr);
    EXPECT_EQ(Zrtl5617StatusName(0x9B2E), nullptr);
    // One pair is spelled out literally, so a change to the list's text is caught even though the
    // lookup would still agree with it.
    EXPECT_STREQ(StatusMeaning(status::FilmXOrigin), "film: x origin outside the film area");
    EXPECT_STREQ(Zrtl5617StatusName(status::FilmXOrigin), "FilmXOrigin");
}

TEST(StatusCodes, SpotValuesOfTheTable) {
    struct Spot {
        StatusCode constant;
        StatusCode value;
    };
    const Spot spots[] = {
        {status::NoScanActive, 0x0001},
        {status::OpenFailed, 0x0101},
        {status::DeviceActive, 0x9601},
        {status::EngineBuffersFailed, 0x9807},
        {status::NoFilmAdapterForFilmSource, 0x6B01},
        {status::FilmGuideFound, 0xA700},
        {status::SensorTestDarkTooBright, 0x0A02},
        {status::MotionTimeout, 0x9B1A},
        {status::ControllerIdleTimeout, 0x9B62},
        {status::FilmMotorC7ReadFailed, 0x9B74},
        {status::ShadingUploadFour0Failed, 0x9B3A},
        {status::Reg18Failed, 0x9B54},
        {status::LevelFourChannelsFailed, 0x9BCA},
        {status::FlatbedYEnd, 0x9710},
        {status::FilmXOrigin, 0x9712},
        {status::FilmYEnd, 0x9717},
        {status::ReaderThreadFailed, 0xFA02},
        {status::DrainBufferFailed, 0x981F},
    };
    // Failures print the expected number in hex so it can be matched against the header.
    for (const Spot& spot : spots) EXPECT_EQ(spot.constant, spot.value) << std::hex << spot.value;
}

}  // namespace
}  // namespace zrt
