// What every export shares: the per-process state and the call discipline
// of the locking exports.
#pragma once

#include <cstdint>

#include "engine/api/status_codes.h"
#include "engine/domain/domain.h"

namespace zrt {

// Per-process state outside the engine object.
struct ProcessState {
    uint16_t LastStatus = 0;
    uint32_t DeviceOpened = 0;
    LightSource LampSelection = LightSource::None;
};

ProcessState& Process();

// Holds the cross-process BusyFlag for its lifetime: waits in 10 ms sleeps
// while another holder has it, releases it on every way out.
class BusyLock {
public:
    BusyLock();
    ~BusyLock();
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;
};

// Stores `code` in LastStatus and turns it into the export result (1 on 0).
inline int32_t RecordStatus(StatusCode code) {
    Process().LastStatus = code;
    return code == status::Ok ? 1 : 0;
}

// Writes the export's call to the debug log at `level`: its name, its
// arguments as `format` renders them, its result and the status word.
// Returns `result`, so an export ends with `return LogExport(...)`.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 4, 5)))
#endif
int32_t LogExport(int level, const char* name, int32_t result, const char* format, ...);

// The usual shape of a locking export that records its status:
//   return LockedExport([&] { return SomeOperation(Engine(), ...); });
template <class Work>
int32_t LockedExport(Work&& work) {
    BusyLock lock;
    return RecordStatus(static_cast<StatusCode>(work()));
}

}  // namespace zrt
