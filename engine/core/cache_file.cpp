/*
 * Wraps one stdio stream. Every operation first checks for a held stream, so on a closed object it
 * returns 0, false or -1 instead of touching a null FILE.
 */
#include "engine/core/cache_file.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/temp_dir.h"

namespace zrt {
namespace {

constexpr int kOpenRetries = 5;
constexpr uint32_t kRetrySleepMs = 10;

// "rb+" and "r+b" are the same mode; the platform opener knows the latter.
const char* PlatformMode(const char* mode) {
    if (std::strcmp(mode, "rb+") == 0) return "r+b";
    return mode;
}

}  // namespace

bool CacheFile::open(const std::string& path, const char* mode) {
    close();
    const char* platformMode = PlatformMode(mode);
    // The attempt counter runs from 0 to 5: six tries in all, with a 10 ms sleep only between
    // them, so at most 50 ms of waiting.
    for (int attempt = 0; attempt <= kOpenRetries; ++attempt) {
        stream_ = platform::OpenFileNoFollow(path, platformMode);
        if (stream_ != nullptr) return true;
        if (attempt < kOpenRetries) platform::SleepMs(kRetrySleepMs);
    }
    return false;
}

size_t CacheFile::read(void* buffer, size_t size, size_t count) {
    if (stream_ == nullptr) return 0;
    return std::fread(buffer, size, count, stream_);
}

size_t CacheFile::write(const void* buffer, size_t size, size_t count) {
    if (stream_ == nullptr) return 0;
    return std::fwrite(buffer, size, count, stream_);
}

bool CacheFile::seek(long offset) {
    if (stream_ == nullptr) return false;
    return std::fseek(stream_, offset, SEEK_SET) == 0;
}

long CacheFile::length() {
    if (stream_ == nullptr) return -1;
    // Seeks to the end for ftell and then rewinds, so any earlier read position is lost.
    if (std::fseek(stream_, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(stream_);
    if (std::fseek(stream_, 0, SEEK_SET) != 0) return -1;
    return length;
}

bool CacheFile::close() {
    if (stream_ == nullptr) return false;
    const bool ok = std::fclose(stream_) == 0;
    // The stream is dropped even when fclose failed, because fclose dissociates it either way.
    stream_ = nullptr;
    return ok;
}

}  // namespace zrt
