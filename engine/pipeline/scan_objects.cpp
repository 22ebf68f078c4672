// Construction and destruction of the running scan's objects, here where
// the ring and the line filter are complete types.
#include "engine/core/scan_state.h"
#include "engine/pipeline/line_filter.h"
#include "engine/pipeline/scan_ring.h"

namespace zrt {

ScanObjects::ScanObjects() = default;

ScanObjects::~ScanObjects() = default;

}  // namespace zrt
