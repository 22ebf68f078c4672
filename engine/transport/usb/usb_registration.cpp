/*
 * Registers "usb" with a prefix test wider than the path parser, so a claimed path such as "usbx"
 * still fails at open.
 */
#include "engine/transport/usb/libusb_transport.h"
#include "engine/transport/usb/usb_transport.h"

namespace zrt {
namespace {

bool IsUsbPath(const std::string& path) { return path.rfind("usb", 0) == 0 || path.rfind("/dev/bus/usb/", 0) == 0; }

}  // namespace

TransportRegistration UsbTransportRegistration() { return {"usb", IsUsbPath, CreateLibusbTransport}; }

}  // namespace zrt
