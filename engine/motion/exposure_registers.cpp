// Exposure, readout, gamma and shading steps of a job's programming.
#include <array>

#include "engine/core/scanner_engine.h"
#include "engine/motion/line_period.h"
#include "engine/motion/scan_programming.h"
#include "engine/motion/shading_upload.h"

namespace zrt {
namespace {

// One channel sets only the green bit. Three channels set bits 0-2, and four channels add bit 3.
// Any other count gives a mask of 0.
uint32_t ChannelMask(uint8_t channels) {
    switch (channels) {
    case 1: return 0x2;  // green alone
    case 3: return 0x7;
    case 4: return 0xF;
    default: return 0;
    }
}

// All four channels are written whatever the channel count: first the level bytes at 0x5A-0x5D,
// then the 16-bit exposures at the pairs 0x52, 0x54, 0x56 and 0x58. Writing stops at the first
// failure.
bool WriteChannelExposure(Controller& device, const ChannelExposure& exposure) {
    for (unsigned ch = 0; ch < 4; ++ch) {
        if (!device.writeControllerRegister(0x5A + ch, exposure.level[ch])) {
            return false;
        }
    }
    for (unsigned ch = 0; ch < 4; ++ch) {
        if (!device.writeRegisterPair(0x52 + 2 * ch, exposure.exposure[ch])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The register writes follow this order, and each failing step returns its own status. Bit 7 of
// 0x50 tells the controller whether register 0x64 holds a nonzero extra value. Only the low 24
// bits of the period fit 0x61.
StatusCode SetExposure(ScannerEngine& engine, uint8_t channels, const ChannelExposure& exposure, LightSource source,
                       uint8_t busSpeed, uint8_t depth, uint16_t dpi) {
    Controller& device = engine.device;
    const LinePeriod line = LookupLinePeriod(engine, source, busSpeed, depth, dpi);
    if (!device.writeRegisterPair(0x64, line.extra)) return status::Reg64Failed;
    if (!device.writeRegisterTriple(0x61, line.period & 0xFFFFFF)) return status::Reg61Failed;
    if (!device.setRegisterField(0x50, 6, 3, 0) || !device.setRegisterField(0x50, 7, 7, line.extra != 0 ? 1 : 0)) {
        return status::Reg50Failed;
    }
    // Line 5 selects the film lamp path for every source but the document.
    if (!device.setControlLine(5, IsDocument(source) ? 0 : 1)) return status::ControlLine5Failed;
    if (!device.setRegisterField(0x51, 3, 0, ChannelMask(channels))) return status::ExposureRegistersFailed;
    if (!WriteChannelExposure(device, exposure)) return status::ExposureRegistersFailed;
    if (!device.writeControllerRegister(0x5E, 2)) return status::Reg5EFailed;
    if (!device.writeControllerRegister(0x5F, 0)) return status::Reg5FFirstFailed;
    if (!device.writeControllerRegister(0x5F, 3)) return status::Reg5FSecondFailed;
    // Bits 4, 2, 3 and 1 of 0x60 are cleared in that order, and a failure on any of them gives the
    // same status.
    for (unsigned bit : {4u, 2u, 3u, 1u}) {
        if (!device.setRegisterField(0x60, bit, bit, 0)) return status::Reg60BitsFailed;
    }
    // These last two writes are not checked, so a failure here still returns Ok.
    device.setRegisterField(0x50, 2, 2, 1);
    device.setRegisterField(0x51, 4, 4, 0);
    return status::Ok;
}

StatusCode SetReadoutRegisters(ScannerEngine& engine, LightSource source) {
    Controller& device = engine.device;
    // This tests for equality with Document rather than the document bit, so a combined source
    // byte such as 5 gets 5 here.
    if (!device.setRegisterField(0x81, 7, 3, source == LightSource::Document ? 6 : 5) ||
        !device.setRegisterField(0x81, 2, 0, 1)) {
        return status::Reg81Failed;
    }
    if (!device.setRegisterField(0x82, 7, 3, 2) || !device.setRegisterField(0x82, 2, 0, 1)) {
        return status::Reg82Failed;
    }
    if (!device.writeControllerRegister(0x83, 1) || !device.writeControllerRegister(0x84, 5)) {
        return status::Reg83Failed;
    }
    device.setRegisterField(0x80, 3, 3, 0);
    device.setRegisterField(0x80, 0, 0, 0);
    return status::Ok;
}

// Only the first three slots are uploaded. Each 256-entry table takes every 256th sample of the
// 16-bit slot and keeps its high byte; for example, entry 128 reads slot[32768] >> 8. When gamma
// is off, the table is the identity. The result is always Ok, because the memory writes are not
// checked.
StatusCode UploadGammaTables(ScannerEngine& engine, uint32_t gammaOn) {
    for (unsigned ch = 0; ch < 3; ++ch) {
        const std::vector<uint16_t>& slot = engine.gamma.slot[ch];
        // A slot that was never allocated counts as the identity.
        const bool useSlot = gammaOn != 0 && slot.size() >= 65536;
        std::array<uint8_t, 256> table{};
        for (unsigned k = 0; k < 256; ++k) {
            table[k] = useSlot ? static_cast<uint8_t>(slot[k * 256] >> 8) : static_cast<uint8_t>(k);
        }
        engine.device.writeGammaMemory(engine.device.GammaAddress[ch], 256, table.data());
    }
    return status::Ok;
}

StatusCode UploadShadingForChannels(ScannerEngine& engine, uint8_t channels, uint32_t shadingIndex) {
    StatusCode first;
    uint32_t firstTable;
    uint32_t tables;
    switch (channels) {
    // A single channel uploads table 1, the green one, which matches the green-only channel mask.
    case 1:
        first = status::ShadingUploadOneFailed;
        firstTable = 1;
        tables = 1;
        break;
    case 3:
        first = status::ShadingUploadThree0Failed;
        firstTable = 0;
        tables = 3;
        break;
    case 4:
        first = status::ShadingUploadFour0Failed;
        firstTable = 0;
        tables = 4;
        break;
    // For any other channel count nothing is uploaded, and the result is Ok.
    default: return status::Ok;
    }
    for (uint32_t k = 0; k < tables; ++k) {
        if (!UploadShading(engine, firstTable + k, shadingIndex)) {
            // The failure status for table k is the first status plus k. For example, with four
            // channels a failure on table 2 returns ShadingUploadFour0Failed + 2, so the status
            // list must keep these values consecutive.
            return static_cast<StatusCode>(first + k);
        }
    }
    return status::Ok;
}

}  // namespace zrt
