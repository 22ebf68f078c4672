// The scanner controller as the engine sees it: the open device, its
// registers with their shadow, the controller memory and the status
// predicates. Every operation here is built from the five transport
// operations; none writes the engine's last-status word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/domain/status_codes.h"
#include "engine/transport/transport.h"
#include "platform/threads.h"

namespace zrt {

enum class MemoryAccessKind : uint8_t { Table = 0, Gamma = 1, ImageRead = 2 };

class Controller {
public:
    Controller() = default;
    ~Controller() { removeTransportClock(); }
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // --- USB device transport ------------------------------------------
    // Opens `path` with the transport chosen for it, checks the descriptor
    // and reads the bus speed. On failure the device is left closed.
    bool openDevice(const std::string& path);
    // The same with a transport supplied by the caller (tests).
    bool openDevice(const std::string& path, std::unique_ptr<Transport> transport);
    void closeDevice();
    bool isOpen() const { return transport_ != nullptr && opened_; }
    bool writePipe(const uint8_t* bytes, size_t count, size_t* written = nullptr);
    bool readPipe(uint8_t* buffer, size_t count, size_t* read = nullptr);

    // --- Register access -----------------------------------------------
    bool readControllerRegister(uint32_t reg, uint8_t& value);
    bool writeControllerRegister(uint32_t reg, uint32_t value);
    bool writeHighRegister(uint32_t reg, uint32_t value);
    bool setRegisterField(uint32_t reg, unsigned hi, unsigned lo, uint32_t value);
    bool readRegisterPair(uint32_t reg, uint16_t& value);
    bool readRegisterTriple(uint32_t reg, uint32_t& value);
    bool writeRegisterPair(uint32_t reg, uint32_t value);
    bool writeRegisterTriple(uint32_t reg, uint32_t value);
    bool readAllRegisters();
    bool setControlLine(unsigned line, uint32_t value);
    bool readControlLine(unsigned line, bool& state);

    enum class StableReadResult { Ok, FirstReadFailed, LaterReadFailed, NoAgreement };
    StableReadResult readStableRegister(uint32_t reg, uint8_t bitsOfInterest, uint8_t& value);

    // --- Controller memory and bulk data -------------------------------
    bool selectMemoryLayout(unsigned layout);
    bool setUpMemoryAccess(MemoryAccessKind kind, unsigned direction, uint32_t address, uint32_t length);
    bool sendDataBlock(MemoryAccessKind kind, uint32_t n, const uint8_t* data);
    bool requestDataBlock(uint32_t n);
    bool writeTableMemory(uint32_t address, uint32_t length, const uint8_t* data);
    bool writeGammaMemory(uint32_t address, uint32_t length, const uint8_t* data);
    bool prepareImageRead();
    bool readImageData(uint8_t* buffer, uint32_t length);

    // --- Status and sensor predicates ----------------------------------
    StatusCode readMotionBusy(bool& busy, unsigned selector);
    StatusCode readControllerBusy(bool& busy);
    bool readHomeSensor(bool& atHome);
    StatusCode detectFilmAdapter(bool& present);

    // --- Engine fields owned here --------------------------------------
    uint16_t DeviceRevision = 0;
    uint32_t BusSpeed = 0;  // 1 = USB 1.1, 2 = USB 2.0; 0 until opened
    std::array<uint8_t, 256> RegisterShadow{};
    std::array<uint16_t, 3> GammaAddress{};
    std::array<uint32_t, 4> ShadingAddress{};
    std::array<uint32_t, 5> MotorTableAddress{};

    // Held for one whole exchange (a register read and its answer, a data
    // request and its data, a field write with its shadow update) so the
    // scan's reader thread and the caller's thread never split one.
    platform::Mutex& exchangeLock() { return exchangeLock_; }

private:
    bool readRegisterOnce(uint8_t reg, uint8_t& value);
    bool writeRegisterFrame(const uint8_t (&frame)[5]);
    bool writeMemory(MemoryAccessKind kind, uint32_t address, uint32_t length, const uint8_t* data);
    bool readImageChunk(uint8_t* buffer, uint32_t chunk, uint32_t& delivered);
    // The open transport's clock becomes the process clock while it is open.
    void installTransportClock();
    void removeTransportClock();

    std::unique_ptr<Transport> transport_;
    bool opened_ = false;
    platform::ClockSource* installedClock_ = nullptr;
    platform::Mutex exchangeLock_;
};

}  // namespace zrt
