// The transports of a POSIX build: the virtual scanner, then USB.
#include "engine/transport/sim/sim_transport.h"
#include "engine/transport/transport_registry.h"
#include "engine/transport/usb/usb_transport.h"

namespace zrt {

std::span<const TransportRegistration> RegisteredTransports() {
    static const TransportRegistration table[] = {
        sim::SimTransportRegistration(),
        UsbTransportRegistration(),
    };
    return table;
}

}  // namespace zrt
