/*
 * Programs one scan's motor timing into the controller in a fixed order: the control bits of
 * registers 0x10 and 0x11, the halved ramp lengths, the 24-bit travel and line counts, the motor
 * control values, and last the 16 pairs of profile registers, the 0xCA fields, the shift and one
 * motor table per ramp. Each of the first four stages stops at its first failed write and returns
 * that write's status, so later registers keep whatever they held. From the last stage only a
 * failed shift write is reported.
 */
#include "engine/core/scanner_engine.h"
#include "engine/motion/scan_timing.h"

namespace zrt {
namespace {

// One step of a register sequence: the write, and the status it gives when
// it fails.
struct FieldWrite {
    // Register address; hi and lo bound the bits the value goes into, so hi 1 with lo 0 is a
    // two-bit field and equal hi and lo a single bit.
    uint32_t reg;
    unsigned hi;
    unsigned lo;
    uint32_t value;
    StatusCode failure;
};

// Writes the steps in list order and returns the failure code of the first one the device rejects;
// steps after it are not written, and an empty list gives Ok.
StatusCode WriteFields(Controller& device, std::initializer_list<FieldWrite> steps) {
    for (const FieldWrite& step : steps) {
        if (!device.setRegisterField(step.reg, step.hi, step.lo, step.value)) {
            return step.failure;
        }
    }
    return status::Ok;
}

StatusCode WriteControlBits(Controller& device, uint8_t reverse, uint8_t homeStop, uint8_t shortMove,
                            uint8_t stripTiming, const MotorTiming& timing) {
    // Bit 7 of 0x11 is the inverse of homeStop: homeStop 0 writes 1 there, while homeStop 1 writes
    // 0 there and 1 to bit 5.
    return WriteFields(device, {
                                   {0x10, 1, 1, timing.ctl10Bit1, status::Reg10Bits12Failed},
                                   {0x10, 2, 2, 1, status::Reg10Bits12Failed},
                                   {0x11, 7, 7, homeStop == 0 ? 1u : 0u, status::Reg11Bit7Failed},
                                   {0x11, 5, 5, homeStop, status::Reg11BitsFailed},
                                   {0x11, 6, 6, stripTiming, status::Reg11BitsFailed},
                                   {0x11, 3, 3, 0, status::Reg11BitsFailed},
                                   {0x11, 2, 2, reverse, status::Reg11BitsFailed},
                                   {0x11, 1, 1, shortMove, status::Reg11BitsFailed},
                                   {0x11, 0, 0, 1, status::Reg11Bit0Failed},
                               });
}

StatusCode WriteTableLengths(Controller& device, uint8_t stripTiming, const MotorTiming& timing) {
    // Halves a ramp length, rounding down: 301 gives 150.
    const auto half = [&](unsigned i) -> uint32_t { return timing.ramp[i].len / 2; };
    const std::pair<uint32_t, StatusCode> steps[] = {
        {0x12, status::Reg12Failed}, {0x13, status::Reg13Failed}, {0x16, status::Reg16Failed},
        {0x21, status::Reg21Failed}, {0x22, status::Reg22Failed}, {0x20, status::Reg20Failed},
    };
    // Index k of values goes to steps[k]: ramp 0 to 0x12 and, unless stripTiming is set, to 0x13,
    // then ramps 1 to 4 to 0x16, 0x21, 0x22 and 0x20, so ramp must hold at least five entries.
    const uint32_t values[] = {half(0), stripTiming ? 0 : half(0), half(1), half(2), half(3), half(4)};
    for (unsigned k = 0; k < 6; ++k) {
        if (!device.writeControllerRegister(steps[k].first, values[k])) {
            return steps[k].second;
        }
    }
    return status::Ok;
}

StatusCode WriteTravel(Controller& device, int32_t feedSteps, uint32_t lineCount) {
    // The mask keeps the low 24 bits, so feedSteps -1 is written as 0xFFFFFF, and a line count of
    // 0x1000005 as 5.
    if (!device.writeRegisterTriple(0x1D, static_cast<uint32_t>(feedSteps) & 0xFFFFFF)) {
        return status::Reg1DFailed;
    }
    if (!device.writeRegisterTriple(0x66, lineCount & 0xFFFFFF)) {
        return status::Reg66Failed;
    }
    if (!device.writeRegisterTriple(0x1A, 2)) {
        return status::Reg1AFailed;
    }
    return status::Ok;
}

StatusCode WriteMotorControl(Controller& device, uint8_t stripTiming, const MotorTiming& timing) {
    // A strip scan into memory runs with fixed motor control values.
    const bool strip = stripTiming != 0;
    if (!device.writeControllerRegister(0x15, strip ? 1u : timing.reg15)) return status::Reg15Failed;
    if (!device.writeControllerRegister(0x14, strip ? 1u : timing.reg14)) return status::Reg14Failed;
    // The timing's 0x17 value is halved, rounding down: 9 is written as 4.
    if (!device.writeControllerRegister(0x17, strip ? 1u : timing.reg17 / 2u)) return status::Reg17Failed;
    // If 0x43 fails, 0x44 is not written; either failure gives Reg43Failed.
    if (!device.writeControllerRegister(0x43, 0x1C) || !device.writeRegisterPair(0x44, 0x9C38)) {
        return status::Reg43Failed;
    }
    return status::Ok;
}

// Profiles, the 0xCA fields, the shift and the tables: a failed profile or
// 0xCA write leaves the rest out, but none of these is reported.
void WriteProfileAndTables(ScannerEngine& engine, const MotorTiming& timing, StatusCode& result) {
    Controller& device = engine.device;
    for (unsigned k = 0; k < 16; ++k) {
        if (!device.writeControllerRegister(0x23 + k, timing.profile1[k]) ||
            !device.writeControllerRegister(0x33 + k, timing.profile2[k])) {
            return;
        }
    }
    if (!device.setRegisterField(0xCA, 1, 0, timing.caField0) ||
        !device.setRegisterField(0xCA, 3, 2, timing.caField1) ||
        !device.setRegisterField(0xCA, 5, 4, timing.caField2)) {
        return;
    }
    if (!device.writeControllerRegister(0x18, timing.shift)) {
        result = status::Reg18Failed;
        return;
    }
    for (unsigned i = 0; i < timing.ramp.size(); ++i) {
        BuildMotorTable(engine, i, timing.ramp[i], timing.shift);
    }
}

}  // namespace

StatusCode WriteScanTiming(ScannerEngine& engine, int32_t feedSteps, uint32_t lineCount, uint8_t reverse,
                           uint8_t homeStop, uint8_t shortMove, uint8_t stripTiming, const MotorTiming& timing) {
    Controller& device = engine.device;
    if (StatusCode s = WriteControlBits(device, reverse, homeStop, shortMove, stripTiming, timing)) {
        return s;
    }
    if (StatusCode s = WriteTableLengths(device, stripTiming, timing)) {
        return s;
    }
    if (StatusCode s = WriteTravel(device, feedSteps, lineCount)) {
        return s;
    }
    if (StatusCode s = WriteMotorControl(device, stripTiming, timing)) {
        return s;
    }
    StatusCode result = status::Ok;
    WriteProfileAndTables(engine, timing, result);
    return result;
}

}  // namespace zrt
