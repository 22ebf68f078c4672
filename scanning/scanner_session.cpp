/*
 * Wraps the scanner engine's exports in a session that opens the device on construction and
 * terminates it on destruction, turning failed calls into ToolError through check. check also
 * looks for an interrupt on every call, whether the call succeeded or not. areas parses the
 * engine's ability record of tagged items into areas, identity strings, resolutions and frames,
 * and keeps the defaults where an item is missing. setLamp retries while the engine is still busy
 * from the last scan, and calibrationStatus and calibrate let PrepareScan calibrate when the
 * engine asks.
 */
#include "scanning/scanner_session.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "imageio/tool_error.h"
#include "scanning/debug_capture.h"
#include "scanning/interrupt.h"
#include "zrtl5617_status.h"

namespace zrt::scanning {

std::string DescribeStatus(uint16_t status) {
    // The prefix, four hex digits and the terminator fit in eight bytes; a status that the table
    // does not know still shows its number.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", status);
    const char* meaning = Zrtl5617StatusText(status);
    return std::string(hex) + " " + (meaning ? meaning : "unknown status");
}

void ScannerSession::check(const char* name, int32_t result) {
    // Every call into the engine is a point where an interrupt is taken:
    // the caller's unwinding stops a running scan and removes its file.
    ThrowIfInterrupted();
    // A nonzero result is success; the status is fetched only on 0.
    if (result) return;
    uint16_t status = 0;
    GetScannerStatus(0, &status);
    throw ToolError(std::string(name) + " failed: " + DescribeStatus(status));
}

ScannerSession::ScannerSession(const std::string& device, bool powerUp) {
    // The mark is taken before the open attempt and passed to OpenFailureReason if the attempt
    // fails; a non-empty reason is added on its own line.
    const uint64_t mark = DebugLogMark();
    if (!FindScannerEx(0, device.c_str())) {
        uint16_t status = 0;
        GetScannerStatus(0, &status);
        std::string message = "cannot open " + device + ": FindScannerEx failed: " + DescribeStatus(status);
        const std::string reason = OpenFailureReason(mark);
        if (!reason.empty()) message += "\n  reason: " + reason;
        throw ToolError(message);
    }
    // Set only once the device is found, so the destructor terminates only a session that opened.
    // If InitializeScanner throws, the constructor does not complete and the destructor does not
    // run.
    open_ = true;
    if (powerUp) check("InitializeScanner", InitializeScanner(0));
}

ScannerSession::~ScannerSession() {
    if (open_) TerminateScanner(0);
}

namespace {

// Reads 16 bits low byte first.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string Text(const uint8_t* p, size_t length) {
    // Stops at the first NUL or at length, whichever comes first.
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), length));
}

}  // namespace

ScannerAreas ScannerSession::areas() const {
    std::array<uint8_t, ZRTL5617_ABILITY_BUFFER_SIZE> record{};
    // The record starts zeroed, so any part the engine leaves unwritten reads as type 0 and ends
    // the walk.
    GetScannerAbilityXp(0, record.data());
    ScannerAreas areas;
    // Walk the tagged items: an 8-byte header (id, type, length, value) and
    // a payload for byte and array items and for 4-byte values.
    size_t at = 0;
    while (at + 8 <= record.size()) {
        const uint16_t id = U16(&record[at]);
        const uint16_t type = U16(&record[at + 2]);
        const uint16_t length = U16(&record[at + 4]);
        if (id == 0xFFFF || type == 0) break;
        // A type 1 item has no payload unless its length is 4. Example: an item of another type
        // with length 8 has an 8-byte payload, so the next item starts 16 bytes on.
        const size_t payloadSize = (type == 1 && length != 4) ? 0 : length;
        const uint8_t* payload = &record[at + 8];
        // An item that runs past the buffer ends the walk, and what was read so far is kept.
        if (at + 8 + payloadSize > record.size()) break;
        if (id == 1) areas.vendor = Text(payload, length);
        if (id == 2) areas.model = Text(payload, length);
        if (id == 3) areas.version = Text(payload, length);
        if (id == 5) areas.bus = Text(payload, length);
        if (id == 13)
            for (size_t i = 0; i + 4 <= length; i += 4)
                areas.resolutions.emplace_back(U16(payload + i), U16(payload + i + 2));
        if (id == 16 && length >= 8) {
            areas.flatbedX = U16(payload);
            areas.flatbedY = U16(payload + 2);
            areas.flatbedWidth = U16(payload + 4);
            areas.flatbedHeight = U16(payload + 6);
        }
        if (id == 17 && length >= 8) {
            areas.filmX = U16(payload);
            areas.filmY = U16(payload + 2);
            areas.filmWidth = U16(payload + 4);
            areas.filmHeight = U16(payload + 6);
        }
        if (id == 20)
            for (size_t i = 0; i + 8 <= length; i += 8)
                areas.frames.push_back(
                    {U16(payload + i), U16(payload + i + 2), U16(payload + i + 4), U16(payload + i + 6)});
        at += 8 + payloadSize;
    }
    return areas;
}

bool ScannerSession::filmAdapterPresent() {
    uint8_t mode = 0;
    check("GetTPUMode", GetTPUMode(0, &mode));
    return mode != 0;
}

void ScannerSession::setLamp(int lamp) {
    // The engine refuses a new light source while the carriage still
    // travels home from the last scan; that ends by itself, so ask again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (SetLamp(0, lamp)) return;
        ThrowIfInterrupted();
        uint16_t status = 0;
        GetScannerStatus(0, &status);
        if (status != 0x9601 || std::chrono::steady_clock::now() > deadline) check("SetLamp", 0);
        // Yields instead of sleeping, so the tries follow each other closely.
        std::this_thread::yield();
    }
}

uint8_t ScannerSession::calibrationStatus() {
    uint8_t status = 0;
    // PrepareScan calibrates when this returns nonzero.
    check("GetCalibrationStatus", GetCalibrationStatus(0, &status));
    return status;
}

void ScannerSession::calibrate(int type, int mode, int resolution) {
    check("DoCalibration", DoCalibration(0, type, mode, resolution));
}

}  // namespace zrt::scanning
