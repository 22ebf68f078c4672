// The Windows still-image driver's device file as a transport.
#pragma once

#include <memory>

#include "engine/transport/transport.h"
#include "engine/transport/transport_registry.h"

namespace zrt {

std::unique_ptr<Transport> CreateStillImageTransport();

// Claims every non-empty path that no transport before it took.
TransportRegistration StillImageTransportRegistration();

}  // namespace zrt
