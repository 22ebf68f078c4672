/*
 * Asks the registrations in order, and the first that claims the path decides. If its create gives
 * null, later ones are not asked and an unopenable transport is returned.
 */
#include "engine/transport/transport_registry.h"

#include "engine/transport/unopenable_transport.h"

namespace zrt {

std::unique_ptr<Transport> CreateTransport(const std::string& path) {
    for (const TransportRegistration& registration : RegisteredTransports()) {
        if (!registration.claims(path)) continue;
        if (std::unique_ptr<Transport> transport = registration.create()) return transport;
        break;
    }
    return CreateUnopenableTransport(" names no device this build can open");
}

}  // namespace zrt
