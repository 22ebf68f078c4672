#include "engine/log/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zrt {
namespace {

// Read at every call: messages are rare, and a test or a user may change
// the environment while the library stays loaded.
int ConfiguredLevel() {
    const char* text = std::getenv("ZRT_DEBUG");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    long level = std::strtol(text, &end, 10);
    return end != text && level > 0 ? int(level) : 0;
}

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool DebugLogEnabled(int level) { return ConfiguredLevel() >= level; }

void DebugLog(int level, const char* format, ...) {
    if (!DebugLogEnabled(level)) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(LogMutex());
    const char* path = std::getenv("ZRT_DEBUG_FILE");
    std::FILE* file = path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
    std::FILE* out = file != nullptr ? file : stderr;
    std::fprintf(out, "zrt: %s\n", line);
    if (file != nullptr) std::fclose(file);
}

}  // namespace zrt
