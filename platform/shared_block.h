// A small block of bytes shared by every process of the user that opens it
// by the same name, and a cross-process lock on a word inside it. The
// engine lays its own fields over the bytes; this layer knows none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrt::platform {

// Bytes a shared block holds; enough for a 32-bit lock word on a 4-byte
// boundary and a few fields beside it.
inline constexpr size_t kSharedBlockBytes = 12;

struct SharedBlock {
    // kSharedBlockBytes bytes, 4-byte aligned, the same in every process.
    unsigned char* bytes = nullptr;
    // Beside the bytes: the id of the process holding the block's lock, 0
    // while it is free.
    int32_t* lockHolder = nullptr;
    // False when the shared object could not be opened and the block is
    // private to this process (it still works, but not beside others).
    bool processWide = false;
};

// Fills the bytes of a block that no process has used yet.
using SharedBlockInitialiser = void (*)(unsigned char* bytes);

// The process's shared block, opened on first use under `name` (the
// environment variable ZRT_SHARED_NAME overrides it so that test processes
// do not share one); `initialise` runs once for all processes. Every call
// of a process returns the block of its first call.
SharedBlock& OpenSharedBlock(const char* name, SharedBlockInitialiser initialise);

// The name of the backing object for `name`.
std::string SharedBlockName(const char* name);

// Takes the lock whose word lies in `block`: one atomic test-and-set, sleeps
// of `pollMs` while another holder has it. A holder process that no longer
// exists loses the lock, so an application that crashed while holding it
// does not block the others.
void AcquireSharedLock(SharedBlock& block, uint32_t* word, uint32_t pollMs);
void ReleaseSharedLock(SharedBlock& block, uint32_t* word);

// Provided once per operating system.
int32_t CurrentProcessId();
// The process with this id has ended (or never existed).
bool ProcessGone(int32_t pid);

}  // namespace zrt::platform
