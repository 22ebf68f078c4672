// Every calibration test works in a fresh temporary directory of its own
// (the temporary directory while it runs) and the test program uses a shared
// block name of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/scanner_engine.h"
#include "tests/platform/test_environment.h"

namespace zrt::test {

class CalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrt-calibration-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the string's own buffer and creates the
        // directory; on failure it returns null and the assertion ends SetUp.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        tempDir_ = std::make_unique<TempDirOverride>(dir_.string());
    }

    void TearDown() override {
        std::error_code ignored;
        // Owner permissions are restored first so remove_all can delete entries a test made
        // unreadable; errors are swallowed so teardown itself never fails.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
        tempDir_.reset();
    }

    std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

    std::vector<uint8_t> readBytes(const std::string& name) const {
        std::ifstream in(pathOf(name), std::ios::binary);
        // A missing file gives an empty vector rather than an error.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // trunc replaces any earlier content; a failed write is not reported.
        std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    void writeCount(const std::string& name, uint16_t count) const {
        // The counter is two bytes, low byte first: 1000 is written as 0xE8, 0x03.
        writeBytes(name, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    }

    uint16_t readCount(const std::string& name) const {
        const auto bytes = readBytes(name);
        // A missing or one-byte file reads as 0xFFFF, so it fails any check that expects 0, 1 or
        // another small count.
        if (bytes.size() < 2) return 0xFFFF;
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }

    std::filesystem::path dir_;
    std::unique_ptr<TempDirOverride> tempDir_;
};

}  // namespace zrt::test
