// The temporary directory and the engine's file primitives on every system.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/temp_dir.h"
#include "tests/platform/test_environment.h"
#include "tests/platform/text_files.h"

namespace zrt::platform {
namespace {

namespace fs = std::filesystem;

using test::Contents;
using test::Write;

TEST(UserTempDirectory, FollowsTheVariableWithTrailingSeparator) {
    test::ScratchDir dir;
    const std::string base = dir.path().string();
#if defined(_WIN32)
    const std::string separator = "\\";
#else
    const std::string separator = "/";
#endif
    {
        test::TempDirOverride tmp(base);
        // The override sets the variable, and the result ends with the platform separator.
        EXPECT_EQ(UserTempDirectory(), base + separator);
#if defined(_WIN32)
        // A host's TMPDIR, as Wine hands it on, names no Windows directory.
        setenv("TMPDIR", "/tmp", 1);
        // Under Wine a Unix TMPDIR must not override the Windows temp variable.
        EXPECT_EQ(UserTempDirectory(), base + separator);
        unsetenv("TMPDIR");
#endif
    }
    {
        // A path that already ends in the separator gets no second one.
        test::TempDirOverride tmp(base + separator);
        EXPECT_EQ(UserTempDirectory(), base + separator);
    }
    {
        // Adding 300 characters makes the path too long, and an empty string is returned rather
        // than the path.
        const std::string tooLong = base + separator + std::string(300, 'x');
        test::TempDirOverride tmp(tooLong);
        EXPECT_EQ(UserTempDirectory(), "");
    }
}

TEST(OpenFileNoFollow, WritesAppendsAndReadsBack) {
    test::ScratchDir dir;
    const std::string path = dir.file("ZRT5617G.SHD");
    std::FILE* file = OpenFileNoFollow(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("abc", file);
    std::fclose(file);

    // "ab" appends after the three bytes written by "wb".
    file = OpenFileNoFollow(path, "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("def", file);
    std::fclose(file);
    file = OpenFileNoFollow(path, "rb");
    ASSERT_NE(file, nullptr);
    // Zero-filled and larger than the 6 bytes read, so the text stays terminated for EXPECT_STREQ.
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 6u);
    std::fclose(file);
    EXPECT_STREQ(text, "abcdef");

    // A missing file in read mode, an unknown mode and an empty mode each return nullptr.
    EXPECT_EQ(OpenFileNoFollow(dir.file("missing"), "rb"), nullptr);
    EXPECT_EQ(OpenFileNoFollow(path, "x"), nullptr);
    EXPECT_EQ(OpenFileNoFollow(path, ""), nullptr);
    // A directory in the file's place is no file.
    EXPECT_EQ(OpenFileNoFollow(dir.path().string(), "rb"), nullptr);
}

TEST(ReplaceFile, TakesThePlaceOfTheOldFile) {
    test::ScratchDir dir;
    Write(dir.file("cache"), "old");
    Write(dir.file("cache.tmp"), "new");
    // The temporary file takes the place of the existing one and is gone afterwards.
    EXPECT_TRUE(ReplaceFile(dir.file("cache.tmp"), dir.file("cache")));
    EXPECT_EQ(Contents(dir.file("cache")), "new");
    EXPECT_FALSE(fs::exists(dir.file("cache.tmp")));
    // With the source gone the call fails and leaves the destination's content as it was.
    EXPECT_FALSE(ReplaceFile(dir.file("cache.tmp"), dir.file("cache")));
    EXPECT_EQ(Contents(dir.file("cache")), "new");
}

}  // namespace
}  // namespace zrt::platform
