/*
 * A transport that refuses every operation, logging the path and a fixed reason each time it is
 * opened.
 */
#include "engine/transport/unopenable_transport.h"

#include "platform/log/debug_log.h"

namespace zrt {
namespace {

class UnopenableTransport final : public Transport {
public:
    explicit UnopenableTransport(const char* why) : why_(why) {}
    bool open(const std::string& path) override {
        ZRT_LOG(1, "open", "'%s'%s", path.c_str(), why_);
        return false;
    }
    bool deviceDescriptor(uint8_t*) override { return false; }
    // Reports zero bytes moved so a caller reading the count sees no partial transfer.
    bool bulkWrite(const uint8_t*, size_t, size_t& written) override {
        written = 0;
        return false;
    }
    bool bulkRead(uint8_t*, size_t, size_t& read) override {
        read = 0;
        return false;
    }
    void close() override {}

private:
    // Only the pointer is kept, so the text must outlive the transport, as string literals do.
    const char* why_;
};

}  // namespace

std::unique_ptr<Transport> CreateUnopenableTransport(const char* why) {
    return std::make_unique<UnopenableTransport>(why);
}

}  // namespace zrt
