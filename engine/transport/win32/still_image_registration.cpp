#include "engine/transport/win32/still_image_transport.h"

namespace zrt {
namespace {

// Any other path names a device file of the still-image driver.
bool IsDeviceFile(const std::string& path) { return !path.empty(); }

}  // namespace

TransportRegistration StillImageTransportRegistration() {
    return {"still image", IsDeviceFile, CreateStillImageTransport};
}

}  // namespace zrt
