/*
 * Maps the named block that all scanner processes share and hands out its state and its busy word.
 * The platform layer opens the block and runs InitialiseBlock on a fresh one. The busy lock polls
 * the BusyFlag word every 10 ms.
 */
#include "engine/core/shared_state.h"

#include "platform/shared_block.h"

namespace zrt {
namespace {

constexpr const char* kBlockName = "zrt5617-shared";
constexpr uint32_t kBusyPollMs = 10;
static_assert(sizeof(SharedStateBlock) <= platform::kSharedBlockBytes);

// A block no process has used: not powered up, free, the film adapter at
// its usual scan position.
void InitialiseBlock(unsigned char* bytes) {
    auto* block = reinterpret_cast<SharedStateBlock*>(bytes);
    block->OriginOffset = 0;
    block->reserved[0] = 0;
    block->reserved[1] = 0;
    block->BusyFlag = 0;
    block->FAUScanPosition = 3;
}

platform::SharedBlock& Block() { return platform::OpenSharedBlock(kBlockName, InitialiseBlock); }

// Points into the same mapping as SharedState, at the BusyFlag field's offset, so the lock and the
// state see one word.
uint32_t* BusyWord() { return reinterpret_cast<uint32_t*>(Block().bytes + offsetof(SharedStateBlock, BusyFlag)); }

}  // namespace

SharedStateBlock& SharedState() { return *reinterpret_cast<SharedStateBlock*>(Block().bytes); }

bool SharedStateIsProcessWide() { return Block().processWide; }

std::string SharedStateName() { return platform::SharedBlockName(kBlockName); }

void AcquireBusyFlag() { platform::AcquireSharedLock(Block(), BusyWord(), kBusyPollMs); }

void ReleaseBusyFlag() { platform::ReleaseSharedLock(Block(), BusyWord()); }

}  // namespace zrt
