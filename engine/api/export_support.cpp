#include "engine/api/export_support.h"

#include <cstdarg>
#include <cstdio>

#include "engine/log/debug_log.h"
#include "platform/shared_state.h"

namespace zrt {

ProcessState& Process() {
    static ProcessState state;
    return state;
}

int32_t LogExport(int level, const char* name, int32_t result, const char* format, ...) {
    if (!log::Enabled(level)) return result;
    char arguments[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(arguments, sizeof arguments, format, args);
    va_end(args);
    log::Write("export", "%s(%s) = %d, status 0x%04X", name, arguments, static_cast<int>(result),
               static_cast<unsigned>(Process().LastStatus));
    return result;
}

BusyLock::BusyLock() { platform::AcquireBusyFlag(); }

BusyLock::~BusyLock() { platform::ReleaseBusyFlag(); }

}  // namespace zrt
