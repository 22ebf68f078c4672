#include "platform/log/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zrt::log {

namespace detail {
std::atomic<int> g_level{-1};
}  // namespace detail

namespace {

std::mutex g_mutex;
std::FILE* g_out = nullptr;

}  // namespace

int detail::ReadLevel() {
    std::lock_guard<std::mutex> lock(g_mutex);
    int level = g_level.load(std::memory_order_relaxed);
    if (level >= 0) return level;
    const char* text = std::getenv("ZRT_DEBUG");
    level = text ? std::atoi(text) : 0;
    if (level < 0) level = 0;
    if (level > 3) level = 3;
    if (level > 0) {
        const char* file = std::getenv("ZRT_DEBUG_FILE");
        if (file && *file) g_out = std::fopen(file, "a");
        // A file that cannot be opened must not silence the log the user asked for.
        if (!g_out) g_out = stderr;
    }
    g_level.store(level, std::memory_order_relaxed);
    return level;
}

void Reconfigure() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_out != nullptr && g_out != stderr) std::fclose(g_out);
        g_out = nullptr;
        detail::g_level.store(-1, std::memory_order_relaxed);
    }
    detail::ReadLevel();
}

void Write(const char* area, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_out) return;
    std::fprintf(g_out, "zrt: %s: %s\n", area, text);
    // Each line reaches the file at once: a reader (or a crash) sees it.
    std::fflush(g_out);
}

}  // namespace zrt::log
