#include "scanning/debug_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace zrt::scanning {

namespace {

std::string g_file;   // the log the engine writes, when the tool can read it
std::string g_owned;  // the file the tool created, removed at exit

void RemoveOwned() {
    if (!g_owned.empty()) ::unlink(g_owned.c_str());
}

}  // namespace

void ArmDebugLogCapture() {
    const char* level = std::getenv("ZRT_DEBUG");
    if (level && *level && std::string(level) != "0") {
        // The user's own log: read it if it goes to a file.
        if (const char* file = std::getenv("ZRT_DEBUG_FILE"); file && *file) g_file = file;
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrtscan-log-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;  // no capture: failures then give the status alone
    ::close(fd);
    g_file = g_owned = pattern;
    std::atexit(RemoveOwned);
    ::setenv("ZRT_DEBUG", "1", 1);
    ::setenv("ZRT_DEBUG_FILE", g_file.c_str(), 1);
}

uint64_t DebugLogMark() {
    struct stat st {};
    if (g_file.empty() || ::stat(g_file.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

std::string OpenFailureReason(uint64_t mark) {
    if (g_file.empty()) return "";
    std::ifstream in(g_file);
    in.seekg(static_cast<std::streamoff>(mark));
    std::string line, reasons;
    const std::string tag = "zrt: open: ";
    while (std::getline(in, line)) {
        if (line.rfind(tag, 0) != 0) continue;
        if (!reasons.empty()) reasons += "; ";
        reasons += line.substr(tag.size());
    }
    return reasons;
}

}  // namespace zrt::scanning
