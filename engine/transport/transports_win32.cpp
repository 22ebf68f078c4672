// The transports of a Windows build: the virtual scanner, then the
// still-image driver, which takes every other path.
#include "engine/transport/sim/sim_transport.h"
#include "engine/transport/transport_registry.h"
#include "engine/transport/win32/still_image_transport.h"

namespace zrt {

std::span<const TransportRegistration> RegisteredTransports() {
    static const TransportRegistration table[] = {
        sim::SimTransportRegistration(),
        StillImageTransportRegistration(),
    };
    return table;
}

}  // namespace zrt
