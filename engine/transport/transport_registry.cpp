#include "engine/transport/transport_registry.h"

#include "engine/log/debug_log.h"

namespace zrt {
namespace {

// Transport for paths that no implementation claims: every open fails.
class UnavailableTransport final : public Transport {
public:
    bool open(const std::string& path) override {
        ZRT_LOG(1, "open", "'%s' names no device this build can open", path.c_str());
        return false;
    }
    bool deviceDescriptor(uint8_t*) override { return false; }
    bool bulkWrite(const uint8_t*, size_t, size_t& written) override { written = 0; return false; }
    bool bulkRead(uint8_t*, size_t, size_t& read) override { read = 0; return false; }
    void close() override {}
};

}  // namespace

std::unique_ptr<Transport> CreateTransport(const std::string& path) {
    for (const TransportRegistration& registration : RegisteredTransports()) {
        if (!registration.claims(path)) continue;
        if (std::unique_ptr<Transport> transport = registration.create()) return transport;
        break;
    }
    return std::make_unique<UnavailableTransport>();
}

}  // namespace zrt
