// A transport whose every open fails: for paths no registration serves, and
// for transports this build was made without.
#pragma once

#include <memory>

#include "engine/transport/transport.h"

namespace zrt {

// Each open logs the path followed by `why` (": no such thing here").
std::unique_ptr<Transport> CreateUnopenableTransport(const char* why);

}  // namespace zrt
