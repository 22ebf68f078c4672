/*
 * Models the scanner's USB side for tests: each bulk write is taken as one request frame whose
 * answer waits in pending_ until bulk reads drain it, and each transfer that gets through charges
 * bus time to the model's own nanosecond clock. One mutex_ guards the model state, so the test
 * hooks below, which pin registers, move motors or inject faults, may be called from any thread.
 * The VirtualClock built here reads and moves that same time through advanceByNs and nowNs, which
 * is why it is opened and closed outside mutex_. Scene images are loaded on the first connect and
 * kept for later ones.
 */
#include "sim/virtual_scanner.h"

#include <algorithm>
#include <cstring>

#include "sim/scene_loader.h"

namespace zrt::sim {

// The clock's callbacks capture this and lock mutex_ in advanceByNs and nowNs, so the clock must
// never be driven while mutex_ is held.
VirtualScanner::VirtualScanner(const SimOptions& options)
    : options_(options),
      clock_([this](uint64_t ns) { advanceByNs(ns); }, [this] { return nowNs(); }),
      faults_(options.faults),
      scene_(options),
      sensor_(options, scene_) {
    filmMotor_.setStuck(options.faults.filmMotorStuck);
    rowBuffer_.reserve(1 << 17);
}

VirtualScanner::~VirtualScanner() { disconnect(); }

bool VirtualScanner::connect(std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only one connection at a time; a second connect fails and leaves the first untouched.
        if (connected_) {
            error = "the virtual scanner is in use";
            return false;
        }
        // Loaded only once: image_ stays set across disconnects, and a failed load leaves it null
        // and connected_ false, so the next connect tries again.
        if (!options_.sceneFile.empty() && !image_) {
            Image image;
            std::string why;
            if (!LoadSceneFile(options_.sceneFile, options_.sceneDpi, image, why)) {
                error = "scene " + options_.sceneFile + ": " + why;
                return false;
            }
            DecodeToLinear(image);
            image_ = std::make_shared<const Image>(std::move(image));
            scene_.setImage(image_);
        }
        if (!options_.filmScene.empty() && !filmPhoto_) {
            Image photo;
            std::string why;
            if (!LoadSceneFile(options_.filmScene, 0, photo, why)) {
                error = "film_scene " + options_.filmScene + ": " + why;
                return false;
            }
            DecodeToLinear(photo);
            filmPhoto_ = std::make_shared<const Image>(std::move(photo));
            scene_.setFilmPhoto(filmPhoto_);
        }
        connected_ = true;
        // Restarts the transfer count, so failAt and failFrom count from the first transfer after
        // this connect; any reply left from an earlier connection is dropped.
        faults_.resetCount();
        pending_.clear();
    }
    // The clock reads the model's time under its own lock: never under ours.
    clock_.open();
    return true;
}

void VirtualScanner::disconnect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Disconnecting twice, or without a connect, does nothing, which lets the destructor call
        // it unconditionally.
        if (!connected_) return;
        connected_ = false;
        pending_.clear();
    }
    // Outside mutex_ for the same reason as clock_.open().
    clock_.close();
}

bool VirtualScanner::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

bool VirtualScanner::deviceDescriptor(uint8_t d[18]) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unplugged device answers no descriptor even while connected_ stays true.
    if (!connected_ || faults_.unplugged()) return false;
    // A standard 18-byte USB device descriptor: bcdUSB 2.00 or 1.10 by options_.usb,
    // vendor-specific class 0xFF, 64-byte control packets, the ids and device release 1.00
    // little-endian, string indexes 1, 2 and 0, and one configuration.
    uint16_t bcdUsb = options_.usb == 2 ? 0x0200 : 0x0110;
    const uint8_t bytes[18] = {18,
                               1,
                               uint8_t(bcdUsb),
                               uint8_t(bcdUsb >> 8),
                               0xFF,
                               0,
                               0,
                               64,
                               uint8_t(options_.vendorId),
                               uint8_t(options_.vendorId >> 8),
                               uint8_t(options_.productId),
                               uint8_t(options_.productId >> 8),
                               0x00,
                               0x01,
                               1,
                               2,
                               0,
                               1};
    std::memcpy(d, bytes, 18);
    return true;
}

bool VirtualScanner::deviceSummary(uint8_t s[8]) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || faults_.unplugged()) return false;
    // The ids in the same little-endian order as in the descriptor.
    const uint8_t bytes[8] = {uint8_t(options_.vendorId),
                              uint8_t(options_.vendorId >> 8),
                              uint8_t(options_.productId),
                              uint8_t(options_.productId >> 8),
                              0x00,
                              0x01,
                              0x09,
                              0x04};
    std::memcpy(s, bytes, 8);
    return true;
}

bool VirtualScanner::bulkWrite(const uint8_t* data, size_t count, size_t& written) {
    std::lock_guard<std::mutex> lock(mutex_);
    written = 0;
    pending_.clear();  // the device answers only the latest request
    // A due unplug is applied before the fault check, so this write already sees the device gone;
    // even a failing write has dropped the older reply.
    faults_.applyDueUnplug();
    if (!connected_ || faults_.nextTransferFails()) return false;
    // Time is charged before the frame is parsed, so a frame that handleFrame rejects still costs
    // bus time, while a failed or unconnected transfer costs none.
    chargeTransfer(count);
    if (data == nullptr || !handleFrame(data, count)) return false;
    written = count;
    return true;
}

bool VirtualScanner::bulkRead(uint8_t* buffer, size_t count, size_t& read) {
    std::lock_guard<std::mutex> lock(mutex_);
    read = 0;
    // A failed read also discards the rest of the reply, so the caller must send its request
    // again.
    if (!connected_ || faults_.nextTransferFails()) {
        pending_.clear();
        return false;
    }
    // With no reply waiting the read fails without charging any time.
    if (pending_.empty() || buffer == nullptr || count == 0) return false;
    // A short buffer takes the head of the reply: a 100-byte reply read with count 64 gives 64
    // bytes now and leaves 36 for the next read.
    size_t n = std::min(count, pending_.size());
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + long(n));
    chargeTransfer(n);
    read = n;
    // An armed unplug takes effect only once a reply is fully drained, so no reply is cut off
    // partway.
    if (pending_.empty()) faults_.applyDueUnplug();
    return true;
}

void VirtualScanner::chargeTransfer(size_t bytes) {
    // A transfer takes a bus frame plus the time its bytes need on the wire.
    uint64_t frameNs = options_.usb == 2 ? 125'000 : 1'000'000;
    // At high speed 64 bytes cost 125000 + 33 * 64 = 127112 ns; at full speed the same transfer
    // costs 1000000 + 64000 = 1064000 ns.
    uint64_t perByteNs = options_.usb == 2 ? 33 : 1000;
    advanceNs(frameNs + perByteNs * bytes);
}

uint64_t VirtualScanner::nowUs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nowNs_ / 1000;
}

uint64_t VirtualScanner::nowNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nowNs_;
}

// Widened to 64 bits before multiplying, so even the largest ms value does not overflow.
void VirtualScanner::advanceMs(uint32_t ms) { advanceByNs(uint64_t(ms) * 1'000'000); }

// The locking entry point; advanceNs itself is called by the methods above with mutex_ already
// held.
void VirtualScanner::advanceByNs(uint64_t ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    advanceNs(ns);
}

double VirtualScanner::carriageSteps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return carriage_.steps();
}

void VirtualScanner::setCarriageSteps(double steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The carriage keeps four units per step, so setting 2.5 steps stores 10 units.
    carriage_.setUnits(steps * 4);
}

bool VirtualScanner::highResDriveEngaged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return carriage_.highResEngaged();
}

int VirtualScanner::filmMotorSteps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return filmMotor_.position();
}

void VirtualScanner::setFilmMotorSteps(int steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    filmMotor_.setPosition(steps);
}

bool VirtualScanner::jobRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return job_.active();
}

uint8_t VirtualScanner::peekRegister(uint8_t reg) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readRegister(reg);
}

uint8_t VirtualScanner::writtenRegister(uint8_t reg) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registers_.get(reg);
}

uint8_t VirtualScanner::writtenHighRegister(uint8_t reg) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registers_.high(reg);
}

uint16_t VirtualScanner::tableMemoryWord(uint32_t wordAddress) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memory_.tableWord(wordAddress);
}

size_t VirtualScanner::imageBytesWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memory_.imageBytes();
}

uint64_t VirtualScanner::transferCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_.transfers();
}

void VirtualScanner::setButtonBits(uint8_t bits) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the low four bits carry buttons; any higher bits passed in are dropped.
    buttons_ = bits & 0x0F;
}

void VirtualScanner::pressButton(int button) {
    // Register 0x91 bits 0-3 for buttons 1-7, as the engine decodes them.
    static constexpr uint8_t kBits[8] = {0x00, 0x01, 0x03, 0x02, 0x06, 0x08, 0x0C, 0x04};
    // Any other number, 0 included, releases every button; button 5, for example, sets 0x08.
    setButtonBits(button >= 1 && button <= 7 ? kBits[button] : 0);
}

void VirtualScanner::failTransferAt(uint64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().failAt = n;
}

void VirtualScanner::failTransfersFrom(uint64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().failFrom = n;
}

void VirtualScanner::failRegisterWrites(uint32_t reg) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only clearFaults empties this set again.
    faults_.options().failRegisterWrite.insert(reg);
}

void VirtualScanner::pinRegister(uint8_t reg, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pin holds until unpinRegister or clearFaults removes it.
    faults_.options().pins[reg] = value;
}

void VirtualScanner::unpinRegister(uint8_t reg) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().pins.erase(reg);
}

void VirtualScanner::setBusy(bool busy) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().busy = busy;
}

void VirtualScanner::unplugAfterImageBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().unplugArmed = true;
    // clearFaults disarms this again.
    faults_.options().unplugAfterBytes = bytes;
}

void VirtualScanner::unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.unplug();
}

void VirtualScanner::replug() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.replug();
    // Besides restoring the device, a replug ends any running job and drops image data still held
    // in memory.
    job_.stop();
    memory_.clearImage();
}

void VirtualScanner::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    FaultOptions& f = faults_.options();
    // Only the transfer, register, busy and unplug faults are reset; lamp, sensor, guide and
    // film-motor faults stay as set.
    f.failAt = f.failFrom = 0;
    f.failRegisterWrite.clear();
    f.pins.clear();
    f.busy = false;
    f.unplugArmed = false;
    // Plugs the device back in without stopping the job or clearing image memory, unlike replug().
    faults_.replug();
}

void VirtualScanner::setLampDead(bool dead) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().lampDead = dead;
}

void VirtualScanner::setLampOff(bool off) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().lampOff = off;
}

void VirtualScanner::setFilmLampDead(bool dead) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().filmLampDead = dead;
}

void VirtualScanner::setSensorLeak(bool leak) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().sensorLeak = leak;
    // The flag is stored in faults_ and also passed to the sensor; setGuideMissing and
    // setFilmMotorStuck do the same for the scene and the film motor.
    sensor_.setLeak(leak);
}

void VirtualScanner::setGuideMissing(bool missing) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().guideMissing = missing;
    scene_.setGuideMissing(missing);
}

void VirtualScanner::setFilmMotorStuck(bool stuck) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.options().filmMotorStuck = stuck;
    filmMotor_.setStuck(stuck);
}

}  // namespace zrt::sim
