// On Windows the block lives in a shared data section of the DLL: every
// process that loads it maps the same bytes. Behind the bytes the section
// keeps the id of the lock holder, so that a crashed holder can be taken
// over, and a word that lets the first process fill the block.
#include <windows.h>

#include "platform/clock.h"
#include "platform/shared_block.h"

namespace zrt::platform {
namespace {

enum : LONG { kUnused = 0, kFilling = 1, kReady = 2 };

struct SharedObject {
    alignas(4) unsigned char bytes[kSharedBlockBytes];
    int32_t holderPid;  // process holding the lock; 0 while free
    LONG state;         // kUnused until the first process has filled the bytes
};

// Shared sections must hold initialised data.
__attribute__((section(".zrtshr"), shared)) SharedObject g_shared = {{0}, 0, kUnused};

// The first process to get here fills the bytes; any other waits the few
// instructions that takes.
void FillOnce(SharedBlockInitialiser initialise) {
    if (::InterlockedCompareExchange(&g_shared.state, kFilling, kUnused) == kUnused) {
        initialise(g_shared.bytes);
        ::InterlockedExchange(&g_shared.state, kReady);
        return;
    }
    while (::InterlockedCompareExchange(&g_shared.state, kReady, kReady) != kReady) SleepMs(1);
}

SharedBlock OpenBlock(SharedBlockInitialiser initialise) {
    FillOnce(initialise);
    return {g_shared.bytes, &g_shared.holderPid, true};
}

}  // namespace

// A process whose object still exists (someone holds a handle to it) is
// gone once its handle is signalled. Its exit code cannot tell: a process
// may end with the code that means "still running" (259).
bool ProcessGone(int32_t pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return gone;
}

int32_t CurrentProcessId() { return static_cast<int32_t>(::GetCurrentProcessId()); }

std::string SharedBlockName(const char*) { return "shared data section"; }

SharedBlock& OpenSharedBlock(const char*, SharedBlockInitialiser initialise) {
    static SharedBlock block = OpenBlock(initialise);
    return block;
}

}  // namespace zrt::platform
