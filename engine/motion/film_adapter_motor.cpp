// The film adapter's own motor, driven through registers 0xC0-0xC9.
#include "engine/core/scanner_engine.h"
#include "engine/motion/carriage_motion.h"
#include "platform/clock.h"

namespace zrt {
namespace {

// 600 polls at 100 ms allow the homing run about one minute to reach the sensor.
constexpr unsigned kHomePolls = 600;
// Bounds the loops that the motor itself ends (moving off the home sensor,
// waiting for the counter to settle), so a stuck sensor cannot hang the
// caller.
constexpr unsigned kSettleLimit = 600;

// The result is false only when the register read fails. set holds bit 0 of 0xC7, which is the
// home sensor.
bool HomeSensorSet(Controller& device, bool& set) {
    uint8_t value = 0;
    if (!device.readControllerRegister(0xC7, value)) return false;
    set = (value & 0x01) != 0;
    return true;
}

// Moves off the home sensor in 2-step moves until it clears.
StatusCode StepOffHomeSensor(ScannerEngine& engine) {
    // Each round sleeps 250 ms, moves 2 steps in direction 1, then sleeps 100 ms before reading.
    // The 2-step move is too small for AwaitCounter's did-not-move check. If the sensor never
    // clears within 600 rounds, the adapter is reported not ready.
    for (unsigned k = 0; k < kSettleLimit; ++k) {
        platform::SleepMs(250);
        if (StatusCode s = MoveFilmAdapter(engine, 2, 1)) return s;
        platform::SleepMs(100);
        bool atHome = false;
        if (!HomeSensorSet(engine.device, atHome)) return status::FilmMotorC7ReadFailed;
        if (!atHome) return status::Ok;
    }
    return status::FilmAdapterNotReady;
}

// Homing (steps 0) sets 0xC0 bit 1, writes 0xE9 to 0xC1 and clears 0xC3 bit 6, and returns before
// any count is written. A real move writes the low 16 bits of steps to 0xC4, so -1 becomes 0xFFFF.
// It then sets and clears 0xC3 bit 5 and clears 0xC7 bit 7. 0xC2 holds 4 until RunMotor writes the
// direction into it.
StatusCode ArmMotor(Controller& device, int32_t steps) {
    const bool homing = steps == 0;
    if (!device.setRegisterField(0xC0, 0, 0, 1)) return status::FilmMotorC0Bit0Failed;
    if (!device.setRegisterField(0xC2, 2, 0, 4)) return status::FilmMotorC2Failed;
    if (!device.setRegisterField(0xC0, 1, 1, homing ? 1 : 0)) return status::FilmMotorC0Bit1Failed;
    if (!device.setRegisterField(0xC0, 2, 2, 0)) return status::FilmMotorC0Bit2Failed;
    if (!device.writeControllerRegister(0xC1, homing ? 0xE9 : 0xF0)) return status::FilmMotorC1Failed;
    if (!device.setRegisterField(0xC3, 6, 6, homing ? 0 : 1)) return status::FilmMotorC3Bit6Failed;
    if (homing) return status::Ok;
    if (!device.writeRegisterPair(0xC4, static_cast<uint32_t>(steps) & 0xFFFF)) return status::FilmMotorC4C5Failed;
    if (!device.setRegisterField(0xC3, 5, 5, 1)) return status::FilmMotorC3Bit5SetFailed;
    if (!device.setRegisterField(0xC3, 5, 5, 0)) return status::FilmMotorC3Bit5ClearFailed;
    if (!device.setRegisterField(0xC7, 7, 7, 0)) return status::FilmMotorC7Bit7Failed;
    return status::Ok;
}

// Only the low three bits of direction reach 0xC2 bits 2-0.
StatusCode RunMotor(Controller& device, int32_t direction) {
    if (!device.setRegisterField(0xC3, 7, 7, 0)) return status::FilmMotorC3Bit7Failed;
    if (!device.setRegisterField(0xC2, 2, 0, static_cast<uint32_t>(direction) & 0x07)) {
        return status::FilmMotorDirectionFailed;
    }
    return status::Ok;
}

// Waits until two consecutive counter readings agree, then checks that a
// real request moved the motor at all.
StatusCode AwaitCounter(Controller& device, int32_t steps) {
    uint16_t previous = 0;
    platform::SleepMs(200);
    if (!device.readRegisterPair(0xC8, previous)) return status::FilmMotorPositionReadFailed;
    for (unsigned k = 0; k < kSettleLimit; ++k) {
        platform::SleepMs(200);
        uint16_t reading = 0;
        if (!device.readRegisterPair(0xC8, reading)) return status::FilmMotorPositionReadFailed;
        const bool settled = reading == previous;
        previous = reading;
        if (settled) break;
    }
    const int32_t position = steps < 0 ? -int32_t{previous} : int32_t{previous};
    // Only requests from 11 to 65525 steps are checked for a zero count. In that case the motor
    // enable bit (0xC0 bit 0) is cleared before the error is returned.
    if ((position & 0xFFFF) == 0 && steps > 10 && steps < 65526) {
        if (!device.setRegisterField(0xC0, 0, 0, 0)) return status::FilmMotorEndFailed;
        return status::FilmMotorDidNotMove;
    }
    return status::Ok;
}

StatusCode AwaitHome(ScannerEngine& engine, int32_t direction) {
    bool atHome = false;
    for (unsigned poll = 0; poll < kHomePolls && !atHome; ++poll) {
        platform::SleepMs(100);
        if (!HomeSensorSet(engine.device, atHome)) return status::FilmMotorHomeReadFailed;
    }
    if (!atHome) return status::FilmAdapterNotReady;
    // Direction 2 leaves the motor on the sensor; any other direction steps it back off.
    return direction == 2 ? status::Ok : StepOffHomeSensor(engine);
}

}  // namespace

StatusCode MoveFilmAdapter(ScannerEngine& engine, int32_t steps, int32_t direction) {
    Controller& device = engine.device;
    bool present = false;
    if (StatusCode s = device.detectFilmAdapter(present)) return s;
    // Every request, homing included, fails at once when no adapter is detected.
    if (!present) return status::FilmAdapterNotReady;

    if (steps == 0) {
        bool atHome = false;
        if (!HomeSensorSet(device, atHome)) return status::FilmMotorC7ReadFailed;
        // A homing request that finds the motor already home does not run the motor.
        if (atHome) return direction == 2 ? status::Ok : StepOffHomeSensor(engine);
    }
    if (StatusCode s = ArmMotor(device, steps)) return s;
    if (StatusCode s = RunMotor(device, direction)) return s;
    const StatusCode moved = steps != 0 ? AwaitCounter(device, steps) : AwaitHome(engine, direction);
    if (moved != status::Ok) return moved;
    // Clearing 0xC0 bit 0 undoes the enable that ArmMotor set, and it happens only after a
    // successful move.
    if (!device.setRegisterField(0xC0, 0, 0, 0)) return status::FilmMotorEndFailed;
    return status::Ok;
}

}  // namespace zrt
