// A build without libusb: USB paths are claimed, and every open of one
// fails and says why.
#include "engine/log/debug_log.h"
#include "engine/transport/usb/libusb_transport.h"

namespace zrt {
namespace {

class AbsentUsbTransport final : public Transport {
public:
    bool open(const std::string& path) override {
        ZRT_LOG(1, "open", "'%s': this build has no USB transport (libusb was not found)", path.c_str());
        return false;
    }
    bool deviceDescriptor(uint8_t*) override { return false; }
    bool bulkWrite(const uint8_t*, size_t, size_t& written) override { written = 0; return false; }
    bool bulkRead(uint8_t*, size_t, size_t& read) override { read = 0; return false; }
    void close() override {}
};

}  // namespace

std::unique_ptr<Transport> CreateLibusbTransport() { return std::make_unique<AbsentUsbTransport>(); }

}  // namespace zrt
