/*
 * Finds the frame finder's settings file when the caller names none. A non-empty
 * ZRT_FRAME_SETTINGS is returned as it stands; otherwise the first of three candidate paths that
 * exists as a regular file is returned, or "" when none does.
 */
#include "scanning/frame_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zrt::scanning {

namespace {

constexpr const char* kSettingsFile = "framefinder-sim.txt";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    // readlink ends the text with no zero byte, so the string is built from the count n. On
    // failure "." is returned, and the first candidate becomes relative to the working directory.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace

std::string DefaultFrameSettingsPath() {
    if (const char* env = std::getenv("ZRT_FRAME_SETTINGS"); env && *env) return env;
    const std::string candidates[] = {
        ExecutableDirectory() + "/../share/zrt5617/" + kSettingsFile,
        std::string(ZRT_DATA_INSTALL_DIR) + "/" + kSettingsFile,
        std::string(ZRT_DATA_SOURCE_DIR) + "/" + kSettingsFile,
    };
    for (const std::string& c : candidates)
        if (Exists(c)) return c;
    return "";
}

}  // namespace zrt::scanning
