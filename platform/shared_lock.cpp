// The cross-process lock over a word of a shared block, the same on every
// operating system: only the process id and the "has it ended" test differ.
#include "platform/clock.h"
#include "platform/shared_block.h"

namespace zrt::platform {
namespace {

// Takes the lock over from a holder process that no longer exists. The
// compare-exchange on the holder id lets only one waiter win.
bool TakeOverFromVanishedHolder(SharedBlock& block, int32_t self) {
    int32_t holder = __atomic_load_n(block.lockHolder, __ATOMIC_ACQUIRE);
    if (holder <= 0 || holder == self) return false;
    if (!ProcessGone(holder)) return false;
    return __atomic_compare_exchange_n(block.lockHolder, &holder, self, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

}  // namespace

void AcquireSharedLock(SharedBlock& block, uint32_t* word, uint32_t pollMs) {
    const int32_t self = CurrentProcessId();
    for (;;) {
        if (__atomic_exchange_n(word, 1u, __ATOMIC_ACQ_REL) == 0) {
            __atomic_store_n(block.lockHolder, self, __ATOMIC_RELEASE);
            return;
        }
        if (TakeOverFromVanishedHolder(block, self)) return;
        SleepMs(pollMs);
    }
}

void ReleaseSharedLock(SharedBlock& block, uint32_t* word) {
    // The holder id is cleared first so that no waiter takes a lock over
    // from a process that released it in the normal way.
    __atomic_store_n(block.lockHolder, 0, __ATOMIC_RELEASE);
    __atomic_store_n(word, 0u, __ATOMIC_RELEASE);
}

}  // namespace zrt::platform
