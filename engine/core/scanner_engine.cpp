/*
 * Keeps the process's single engine in a function-local static.
 */
#include "engine/core/scanner_engine.h"

namespace zrt {

ScannerEngine& Engine() {
    static ScannerEngine engine;
    return engine;
}

}  // namespace zrt
