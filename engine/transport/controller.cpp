// Opening and closing the scanner and the two raw pipe operations that every
// controller exchange is built from.
#include "engine/transport/controller.h"

#include <cstdio>

#include "platform/log/debug_log.h"

namespace zrt {
namespace {

constexpr uint16_t kScannerVendorId = 0x5A17;
constexpr uint16_t kScannerProductId = 0x3C42;
constexpr uint8_t kBusSpeedRegister = 0xD0;

uint16_t LittleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

bool IsSupportedScanner(const uint8_t (&descriptor)[18]) {
    return LittleEndian16(descriptor + 8) == kScannerVendorId && LittleEndian16(descriptor + 10) == kScannerProductId;
}

// "12 bytes: 1b 04 00 ..." for the exchange log: enough to tell frames apart.
void LogExchange(const char* direction, bool ok, const uint8_t* bytes, size_t count) {
    char text[80] = "";
    size_t at = 0;
    for (size_t i = 0; i < count && i < 16 && at + 4 < sizeof text; ++i)
        at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, " %02x", bytes[i]));
    ZRT_LOG(3, "usb", "%s %zu bytes%s%s%s", direction, count, ok ? ":" : " failed", ok ? text : "",
            ok && count > 16 ? " ..." : "");
}

}  // namespace

bool Controller::openDevice(const std::string& path) { return openDevice(path, CreateTransport(path)); }

bool Controller::openDevice(const std::string& path, std::unique_ptr<Transport> transport) {
    std::lock_guard<platform::Mutex> lock(exchangeLock_);
    closeDevice();
    if (!transport) return false;
    transport_ = std::move(transport);
    if (!transport_->open(path)) {
        // The transport logged its own reason.
        closeDevice();
        return false;
    }
    // From here on the device keeps the time: every wait of the open and
    // after it runs on its clock.
    installTransportClock();

    // The release number is informative only; a transport without the
    // summary request is as good as one with it.
    uint8_t summary[8] = {};
    if (transport_->deviceSummary(summary)) DeviceRevision = LittleEndian16(summary + 4);

    uint8_t descriptor[18] = {};
    if (!transport_->deviceDescriptor(descriptor)) {
        ZRT_LOG(1, "open", "%s: the device descriptor cannot be read", path.c_str());
        closeDevice();
        return false;
    }
    if (!IsSupportedScanner(descriptor)) {
        ZRT_LOG(1, "open", "%s: device %04x:%04x is not the scanner (%04x:%04x)", path.c_str(),
                LittleEndian16(descriptor + 8), LittleEndian16(descriptor + 10), kScannerVendorId, kScannerProductId);
        closeDevice();
        return false;
    }

    opened_ = true;
    uint8_t speed = 0;
    if (!readControllerRegister(kBusSpeedRegister, speed)) {
        ZRT_LOG(1, "open", "%s: the bus speed register 0x%02X cannot be read", path.c_str(), kBusSpeedRegister);
        closeDevice();
        return false;
    }
    BusSpeed = (speed & 0x01) ? 2 : 1;
    return true;
}

void Controller::closeDevice() {
    std::lock_guard<platform::Mutex> lock(exchangeLock_);
    removeTransportClock();
    if (transport_) transport_->close();
    transport_.reset();
    opened_ = false;
}

void Controller::installTransportClock() {
    installedClock_ = transport_->clock();
    if (installedClock_ != nullptr) platform::InstallClock(installedClock_);
}

void Controller::removeTransportClock() {
    if (installedClock_ != nullptr && platform::InstalledClock() == installedClock_) platform::InstallClock(nullptr);
    installedClock_ = nullptr;
}

bool Controller::writePipe(const uint8_t* bytes, size_t count, size_t* written) {
    std::lock_guard<platform::Mutex> lock(exchangeLock_);
    size_t done = 0;
    const bool ok = isOpen() && transport_->bulkWrite(bytes, count, done);
    if (log::Enabled(3)) LogExchange("write", ok, bytes, count);
    if (written) *written = ok ? done : 0;
    return ok;
}

bool Controller::readPipe(uint8_t* buffer, size_t count, size_t* read) {
    std::lock_guard<platform::Mutex> lock(exchangeLock_);
    size_t done = 0;
    const bool ok = isOpen() && transport_->bulkRead(buffer, count, done);
    // A transport that claims more than it was asked for cannot have put
    // that much into the buffer; never let the caller walk past it.
    if (done > count) done = count;
    if (log::Enabled(3)) LogExchange("read", ok, buffer, ok ? done : count);
    if (read) *read = ok ? done : 0;
    return ok;
}

}  // namespace zrt
