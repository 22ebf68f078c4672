// The engine's debug log: off unless the environment variable ZRT_DEBUG
// asks for it, and then the only way the libraries write anything.
//
//   ZRT_DEBUG=1  every export with its arguments, result and status word,
//                and why a device could not be opened
//   ZRT_DEBUG=2  also the calibration's measurements and each ReadScan block
//   ZRT_DEBUG=3  also every exchange with the device
//
// Lines go to standard error, or appended to the file ZRT_DEBUG_FILE names,
// each as "zrt: AREA: TEXT". The level is read at the first use and at each
// FindScannerEx; when it is 0 a log statement costs one relaxed atomic load
// and formats nothing.
// A leaf: it includes nothing of the engine, so any subsystem may use it.
#pragma once

#include <atomic>

namespace zrt::log {

namespace detail {
// -1 until the environment was read.
extern std::atomic<int> g_level;
int ReadLevel();
}  // namespace detail

inline int Level() {
    const int level = detail::g_level.load(std::memory_order_relaxed);
    return level >= 0 ? level : detail::ReadLevel();
}

inline bool Enabled(int level) { return Level() >= level; }

// Reads ZRT_DEBUG and ZRT_DEBUG_FILE again; every FindScannerEx does, so a
// program may set them before it opens the scanner.
void Reconfigure();

// Writes one line; use through ZRT_LOG so that nothing is formatted when off.
#if defined(__GNUC__) && !defined(_WIN32)
void Write(const char* area, const char* format, ...) __attribute__((format(printf, 2, 3)));
#else
void Write(const char* area, const char* format, ...);
#endif

}  // namespace zrt::log

// ZRT_LOG(2, "calibration", "exposure %u", value)
#define ZRT_LOG(level, area, ...)                                             \
    do {                                                                      \
        if (::zrt::log::Enabled(level)) ::zrt::log::Write(area, __VA_ARGS__); \
    } while (0)
