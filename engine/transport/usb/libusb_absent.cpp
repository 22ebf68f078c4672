// A build without libusb: USB paths are claimed, and every open of one
// fails and says why.
#include "engine/transport/unopenable_transport.h"
#include "engine/transport/usb/libusb_transport.h"

namespace zrt {

std::unique_ptr<Transport> CreateLibusbTransport() {
    return CreateUnopenableTransport(": this build has no USB transport (libusb was not found)");
}

}  // namespace zrt
