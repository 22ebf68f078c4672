/*
 * Holds the status word shared by all exports, the export log line, FindScanner's open step and
 * the busy lock's pairing.
 */
#include "engine/api/export_support.h"

#include <cstdarg>
#include <cstdio>

#include "engine/control/find_scanner.h"
#include "engine/core/scanner_engine.h"
#include "engine/core/shared_state.h"
#include "platform/log/debug_log.h"

namespace zrt {

uint16_t& LastStatus() {
    // A function-local static, so every export shares one word, starting at 0.
    static uint16_t status = 0;
    return status;
}

int32_t LogExport(int level, const char* name, int32_t result, const char* format, ...) {
    // A disabled level returns before any formatting; arguments are cut at 511 characters.
    if (!log::Enabled(level)) return result;
    char arguments[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(arguments, sizeof arguments, format, args);
    va_end(args);
    log::Write("export", "%s(%s) = %d, status 0x%04X", name, arguments, static_cast<int>(result),
               static_cast<unsigned>(LastStatus()));
    return result;
}

int32_t FindScanner(ScannerEngine& engine, const char* path, std::unique_ptr<Transport> transport) {
    // An open device leaves the status word untouched.
    if (engine.process.DeviceOpened) return 1;
    return RecordStatus(OpenScanner(engine, path, std::move(transport)));
}

BusyLock::BusyLock() { AcquireBusyFlag(); }

BusyLock::~BusyLock() { ReleaseBusyFlag(); }

}  // namespace zrt
