#include "engine/core/scan_state.h"

namespace zrt {

ScanProgress::~ScanProgress() {
    // The reader works on the engine that owns it; let it end first.
    if (ReaderThread != nullptr && ReaderThread->thread.joinable()) {
        StopRequest.store(1);
        ReaderThread->thread.join();
    }
}

}  // namespace zrt
