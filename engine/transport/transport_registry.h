// The ways of reaching the scanner that this build carries. Each transport
// lives in a folder of its own (sim/, usb/, win32/) and offers one
// registration: which device paths it claims and how to make a transport
// for them. The table of registrations is chosen by the build, one per
// operating system (transports_posix.cpp, transports_win32.cpp); nothing
// else in the engine names a transport.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "engine/transport/transport.h"

namespace zrt {

struct TransportRegistration {
    const char* name;
    // True when the transport serves this device path.
    bool (*claims)(const std::string& path);
    // A closed transport; null when this build cannot reach such a device.
    std::unique_ptr<Transport> (*create)();
};

// The registrations in the order they are asked; the first that claims a
// path gets it.
std::span<const TransportRegistration> RegisteredTransports();

}  // namespace zrt
