/*
 * Reaches the scanner through libusb. open parses the path into a selector, starts a libusb
 * context of its own and walks the device list for the scanner's vendor and product ids. claim
 * then picks the first interface with a bulk-in and bulk-out pair, opens the device and claims
 * that interface. bulkWrite and bulkRead are each one synchronous bulk transfer on those
 * endpoints, bounded by the time-out below. close tears down in reverse order and resets every
 * field, and open calls it first, so one object can be reopened; ListAttachedScanners uses a
 * separate context to list scanners as paths open accepts.
 */
#include "engine/transport/usb/libusb_transport.h"

#include <libusb.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/log/debug_log.h"

#include "engine/transport/usb/usb_device_list.h"
#include "engine/transport/usb/usb_paths.h"

namespace zrt {
namespace {

// The library sets no time-out of its own; a transfer that blocks for this
// long means the scanner stopped answering, and failing it lets the caller's
// retries and status codes take over instead of hanging for ever. Thirty
// seconds is far beyond the longest legitimate transfer (a 0xEFF0-byte
// chunk at full speed takes well under a second).
constexpr unsigned kTransferTimeoutMs = 30000;

bool IsScanner(libusb_device* device) {
    // A descriptor that cannot be read counts as not a scanner.
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
    return descriptor.idVendor == kScannerUsbVendorId && descriptor.idProduct == kScannerUsbProductId;
}

bool Matches(libusb_device* device, const UsbDeviceSelector& selector) {
    if (!IsScanner(device)) return false;
    // "usb" takes any scanner; a named path needs both bus and address to match, e.g. usb:1:4
    // matches only bus 1 address 4.
    if (selector.any) return true;
    return libusb_get_bus_number(device) == selector.bus && libusb_get_device_address(device) == selector.address;
}

struct BulkEndpoints {
    // -1 means no usable interface; 0 in an endpoint means none seen yet, as a bulk endpoint never
    // has address 0.
    int interfaceNumber = -1;
    uint8_t in = 0;
    uint8_t out = 0;
};

// The first interface of the active configuration that offers a bulk-in and
// a bulk-out endpoint.
BulkEndpoints FindBulkEndpoints(libusb_device* device) {
    BulkEndpoints found;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0) return found;
    // Stops at the first interface that yields a pair, and looks only at alternate setting 0 of
    // each.
    for (uint8_t i = 0; i < config->bNumInterfaces && found.interfaceNumber < 0; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1) continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        uint8_t in = 0, out = 0;
        for (uint8_t e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
            // The direction bit picks the slot and only the first bulk endpoint each way is kept:
            // with 0x81 then 0x83, in stays 0x81.
            uint8_t& slot = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? in : out;
            if (slot == 0) slot = endpoint.bEndpointAddress;
        }
        // An interface offering only one direction is skipped.
        if (in != 0 && out != 0) found = {setting.bInterfaceNumber, in, out};
    }
    libusb_free_config_descriptor(config);
    return found;
}

const char* SpeedName(int speed) {
    switch (speed) {
    case LIBUSB_SPEED_LOW: return "low";
    case LIBUSB_SPEED_FULL: return "full";
    case LIBUSB_SPEED_HIGH: return "high";
    case LIBUSB_SPEED_SUPER: return "super";
    case LIBUSB_SPEED_SUPER_PLUS: return "super+";
    default: return "unknown";
    }
}

class LibusbTransport final : public Transport {
public:
    // Destroying an open transport releases the interface and the device.
    ~LibusbTransport() override { close(); }

    bool open(const std::string& path) override {
        // Drops any device from an earlier open before starting over.
        close();
        const auto selector = ParseUsbDevicePath(path);
        if (!selector) {
            ZRT_LOG(1, "open", "'%s' is not a USB device path (usb, usb:BUS:ADDR, /dev/bus/usb/BBB/DDD)", path.c_str());
            return false;
        }
        // Each open gets a context of its own, ended again in close.
        if (const int rc = libusb_init(&context_); rc != 0) {
            ZRT_LOG(1, "open", "libusb_init: %s (errno %d, %s)", libusb_error_name(rc), errno, std::strerror(errno));
            context_ = nullptr;
            return false;
        }
        if (!openMatching(*selector)) {
            // Also ends the context just created.
            close();
            return false;
        }
        return true;
    }

    bool deviceDescriptor(uint8_t out[18]) override {
        if (!handle_) return false;
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(libusb_get_device(handle_), &d) != 0) return false;
        // Rebuilds the raw descriptor layout from the parsed fields, multi-byte fields
        // little-endian: bcdUSB 0x0200 becomes 0x00, 0x02.
        const uint8_t bytes[18] = {d.bLength,
                                   d.bDescriptorType,
                                   static_cast<uint8_t>(d.bcdUSB & 0xFF),
                                   static_cast<uint8_t>(d.bcdUSB >> 8),
                                   d.bDeviceClass,
                                   d.bDeviceSubClass,
                                   d.bDeviceProtocol,
                                   d.bMaxPacketSize0,
                                   static_cast<uint8_t>(d.idVendor & 0xFF),
                                   static_cast<uint8_t>(d.idVendor >> 8),
                                   static_cast<uint8_t>(d.idProduct & 0xFF),
                                   static_cast<uint8_t>(d.idProduct >> 8),
                                   static_cast<uint8_t>(d.bcdDevice & 0xFF),
                                   static_cast<uint8_t>(d.bcdDevice >> 8),
                                   d.iManufacturer,
                                   d.iProduct,
                                   d.iSerialNumber,
                                   d.bNumConfigurations};
        std::memcpy(out, bytes, sizeof bytes);
        return true;
    }

    bool bulkWrite(const uint8_t* data, size_t count, size_t& written) override {
        written = 0;
        // The library takes an int length, so larger counts are refused before the cast.
        if (!handle_ || count > INT_MAX) return false;
        int transferred = 0;
        const int rc = libusb_bulk_transfer(handle_, endpoints_.out, const_cast<uint8_t*>(data),
                                            static_cast<int>(count), &transferred, kTransferTimeoutMs);
        // Bytes that went out are reported even when the transfer failed; a negative count becomes
        // 0.
        written = static_cast<size_t>(transferred > 0 ? transferred : 0);
        // A frame that did not go out whole is not a frame the controller took.
        return rc == 0 && written == count;
    }

    bool bulkRead(uint8_t* buffer, size_t count, size_t& read) override {
        read = 0;
        if (!handle_ || count > INT_MAX) return false;
        int transferred = 0;
        const int rc = libusb_bulk_transfer(handle_, endpoints_.in, buffer, static_cast<int>(count), &transferred,
                                            kTransferTimeoutMs);
        // Any error, time-out included, leaves read at 0; a short read, such as 512 of 4096 bytes,
        // is still success.
        if (rc != 0) return false;
        read = static_cast<size_t>(transferred > 0 ? transferred : 0);
        return true;
    }

    void close() override {
        if (handle_) {
            // The interface is released only if claim took it, and the handle is closed before the
            // context that owns it is ended.
            if (claimed_) libusb_release_interface(handle_, endpoints_.interfaceNumber);
            libusb_close(handle_);
        }
        if (context_) libusb_exit(context_);
        handle_ = nullptr;
        context_ = nullptr;
        claimed_ = false;
        endpoints_ = {};
    }

private:
    bool openMatching(const UsbDeviceSelector& selector) {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        if (count < 0) {
            ZRT_LOG(1, "open", "libusb_get_device_list: %s", libusb_error_name(static_cast<int>(count)));
            return false;
        }
        bool ok = false, found = false;
        for (ssize_t i = 0; i < count && !ok; ++i) {
            if (!Matches(list[i], selector)) continue;
            found = true;
            ok = claim(list[i]);
            // A named device that cannot be claimed is the answer; only "usb"
            // goes on to the next scanner.
            if (!selector.any) break;
        }
        // Frees the list and drops its references to the devices; the opened handle keeps the
        // claimed device usable.
        libusb_free_device_list(list, 1);
        // Reports only the case where nothing matched; a failed claim has already logged its own
        // reason.
        if (!found) {
            if (selector.any)
                ZRT_LOG(1, "open", "no scanner %04x:%04x is attached", kScannerUsbVendorId, kScannerUsbProductId);
            else
                ZRT_LOG(1, "open", "no scanner %04x:%04x at USB bus %d address %d", kScannerUsbVendorId,
                        kScannerUsbProductId, selector.bus, selector.address);
        }
        return ok;
    }

    // Endpoints are found before opening, so a device without a bulk pair is never opened, and the
    // handle is opened before the interface is claimed.
    bool claim(libusb_device* device) {
        endpoints_ = FindBulkEndpoints(device);
        const int bus = libusb_get_bus_number(device), address = libusb_get_device_address(device);
        // No pair leaves interfaceNumber at -1 and handle_ still null.
        if (endpoints_.interfaceNumber < 0) {
            ZRT_LOG(1, "open", "usb:%d:%d offers no bulk-in and bulk-out endpoint pair", bus, address);
            return false;
        }
        if (const int rc = libusb_open(device, &handle_); rc != 0) {
            // errno still holds the reason the device file refused (EACCES without the udev rule).
            const int error = errno;
            ZRT_LOG(1, "open", "usb:%d:%d: libusb_open: %s (errno %d, %s)%s", bus, address, libusb_error_name(rc),
                    error, std::strerror(error),
                    rc == LIBUSB_ERROR_ACCESS ? "; install the udev rule or run as a member of its group" : "");
            // Null again so close does not touch a handle that never opened.
            handle_ = nullptr;
            return false;
        }
        // Lets the claim take the interface from a kernel driver and hand it
        // back on release; not every platform supports it, which is harmless.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        // Another process holding the interface gives LIBUSB_ERROR_BUSY at
        // once: fail the open instead of waiting for it.
        if (const int rc = libusb_claim_interface(handle_, endpoints_.interfaceNumber); rc != 0) {
            ZRT_LOG(1, "open", "usb:%d:%d: libusb_claim_interface %d: %s%s", bus, address, endpoints_.interfaceNumber,
                    libusb_error_name(rc), rc == LIBUSB_ERROR_BUSY ? " (another program holds the scanner)" : "");
            // The device is closed here and handle_ cleared, leaving claimed_ false, so close has
            // nothing left to undo.
            libusb_close(handle_);
            handle_ = nullptr;
            return false;
        }
        // From here close must release the interface before closing the handle.
        claimed_ = true;
        return true;
    }

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    BulkEndpoints endpoints_;
    bool claimed_ = false;
};

}  // namespace

std::unique_ptr<Transport> CreateLibusbTransport() { return std::make_unique<LibusbTransport>(); }

std::vector<AttachedScanner> ListAttachedScanners() {
    std::vector<AttachedScanner> scanners;
    libusb_context* context = nullptr;
    // A failed init gives an empty list.
    if (libusb_init(&context) != 0) return scanners;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    // A negative count is an error, which skips the loop and, below, the free.
    for (ssize_t i = 0; i < count; ++i) {
        if (!IsScanner(list[i])) continue;
        AttachedScanner scanner;
        scanner.bus = libusb_get_bus_number(list[i]);
        scanner.address = libusb_get_device_address(list[i]);
        scanner.speed = SpeedName(libusb_get_device_speed(list[i]));
        // The same form ParseUsbDevicePath reads back, so each entry can be passed to open.
        scanner.path = "usb:" + std::to_string(scanner.bus) + ":" + std::to_string(scanner.address);
        scanners.push_back(std::move(scanner));
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(context);
    return scanners;
}

}  // namespace zrt
