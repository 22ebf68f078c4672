// What every export shares: the status word and the call discipline of the
// locking exports. The export layer is the only place that stores the status.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/domain/domain.h"
#include "engine/domain/status_codes.h"
#include "engine/transport/transport.h"

namespace zrt {

// The status of the last export that records one, read by GetScannerStatus.
uint16_t& LastStatus();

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
    LastStatus() = code;
    return code == status::Ok ? 1 : 0;
}

// Writes the export's call to the debug log at `level`: its name, its
// arguments as `format` renders them, its result and the status word.
// Returns `result`, so an export ends with `return LogExport(...)`.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 4, 5)))
#endif
int32_t
LogExport(int level, const char* name, int32_t result, const char* format, ...);

struct ScannerEngine;

// The work of FindScannerEx on `engine` (with `transport` when given, else
// the one the path names), the busy lock held by the caller: a process that
// already has the device open gets 1 and nothing else happens; otherwise the
// open's status is recorded.
int32_t FindScanner(ScannerEngine& engine, const char* path, std::unique_ptr<Transport> transport = nullptr);

// The usual shape of a locking export that records its status:
//   return LockedExport([&] { return SomeOperation(Engine(), ...); });
template <class Work>
int32_t LockedExport(Work&& work) {
    BusyLock lock;
    return RecordStatus(static_cast<StatusCode>(work()));
}

}  // namespace zrt
