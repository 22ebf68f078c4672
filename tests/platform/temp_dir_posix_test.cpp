// What only a POSIX system has: owner-only modes, symbolic links, FIFOs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(PrivateUserDirectory, CreatedOwnerOnlyAndReusedAfterwards) {
    test::ScratchDir dir;
    // The directory is the base plus "zrt5617-" and the effective user id, returned with a
    // trailing slash.
    const std::string expected = dir.path().string() + "/zrt5617-" + std::to_string(geteuid()) + "/";
    EXPECT_EQ(PrivateUserDirectory(dir.path().string()), expected);
    struct stat st {};
    // lstat, so a link in that place would be seen as a link rather than as its target.
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    // Loosened permissions are tightened again, the directory kept.
    Write(expected + "keep", "x");
    // A second call on a directory opened up to 0777 must set it back to 0700 and leave its
    // contents.
    ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
    EXPECT_EQ(PrivateUserDirectory(dir.path().string()), expected);
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Contents(expected + "keep"), "x");
}

TEST(PrivateUserDirectory, PlantedLinkOrFileIsRefused) {
    test::ScratchDir dir;
    const std::string name = dir.file("zrt5617-" + std::to_string(geteuid()));
    const std::string elsewhere = dir.file("elsewhere");
    fs::create_directory(elsewhere);
    // A link or a regular file already at the expected name makes the call return an empty string.
    ASSERT_EQ(symlink(elsewhere.c_str(), name.c_str()), 0);
    EXPECT_EQ(PrivateUserDirectory(dir.path().string()), "");
    // Removes the link itself; the "elsewhere" directory stays.
    fs::remove(name);
    Write(name, "not a directory");
    EXPECT_EQ(PrivateUserDirectory(dir.path().string()), "");
}

TEST(OpenFileNoFollow, LinkAtTheFinalComponentIsNotFollowed) {
    test::ScratchDir dir;
    const std::string target = dir.file("victim");
    Write(target, "precious");
    const std::string link = dir.file("ZRT5617A.SHD");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Every mode, reading or writing, refuses a link at the last path component, so the target
    // keeps "precious".
    for (const char* mode : {"rb", "wb", "ab", "r+b"}) {
        std::FILE* file = OpenFileNoFollow(link, mode);
        EXPECT_EQ(file, nullptr) << mode;
        if (file) std::fclose(file);
    }
    EXPECT_EQ(Contents(target), "precious");
}

TEST(OpenFileNoFollow, WritesCreateOwnerOnlyFiles) {
    test::ScratchDir dir;
    const std::string path = dir.file("ZRT5617G.SHD");
    std::FILE* file = OpenFileNoFollow(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // No group or other permission bits may be set on the new file.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(OpenFileNoFollow, PlantedFifoIsRefusedWithoutBlocking) {
    test::ScratchDir dir;
    const std::string fifo = dir.file("FAU.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading with no writer would block, so a hang here would mean the FIFO
    // was opened.
    EXPECT_EQ(OpenFileNoFollow(fifo, "rb"), nullptr);
}

}  // namespace
}  // namespace zrt::platform
