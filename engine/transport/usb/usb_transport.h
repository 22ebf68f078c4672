// The USB transport: paths "usb", "usb:BUS:ADDR" and "/dev/bus/usb/BBB/DDD".
#pragma once

#include "engine/transport/transport_registry.h"

namespace zrt {

TransportRegistration UsbTransportRegistration();

}  // namespace zrt
