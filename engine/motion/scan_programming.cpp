/*
 * ProgramScan writes one controller job in a fixed order: memory layout and byte-depth bit, gamma
 * tables for byte depths, sensor mode, horizontal window, line format, exposure, readout, shading,
 * the motor-control bits and then the motor timing. SetScanWindow fills a ScanWindow whose pad
 * pixels and shading index are used by the line-format and shading steps, so the window must be
 * set before them. ProgramLineFormat leaves RawLineBytes and RawLineExtra in engine.progress,
 * where strip reads later size their buffers. StartEngine then arms the job, waits for the counter
 * at 0x4A to reach 0 and sets the start bits, clearing register 0x11 bit 4 again if a later start
 * write fails.
 */
#include "engine/motion/scan_programming.h"

#include "engine/core/scanner_engine.h"
#include "engine/motion/scan_timing.h"
#include "platform/clock.h"

namespace zrt {
namespace {

// The depth and resolution handed to SetExposure, which may differ from the job's own.
struct ExposureChoice {
    uint8_t depth;
    uint16_t dpi;
};

// Calibration kinds measure with the line period of a lower resolution or
// another depth while the window keeps the job's own pixels.
ExposureChoice ExposureForKind(ScanKind kind, uint8_t depth, uint16_t xDpi) {
    // The resolution is shifted right once per halving; with two halvings, 1200 dpi becomes 300.
    return {ExposureDepth(kind, depth), static_cast<uint16_t>(xDpi >> LinePeriodHalvings(kind))};
}

// 8- and 24-bit jobs store one byte per sample; 16- and 48-bit jobs store two.
bool IsByteDepth(uint8_t depth) { return depth == 8 || depth == 24; }

// Bytes of `pixels` pixels of the job.
uint32_t LineBytes(uint64_t pixels, const ScanSetup& setup) {
    // For example, 100 pixels with 3 channels give 300 bytes at depth 24 and 600 at depth 48.
    return static_cast<uint32_t>(pixels * setup.channels * (IsByteDepth(setup.depth) ? 1 : 2));
}

StatusCode ProgramLineFormat(ScannerEngine& engine, const ScanSetup& setup, const ScanWindow& window) {
    ScanProgress& progress = engine.progress;
    progress.RawLineExtra = LineBytes(window.padPixels, setup);
    // Width is in 1/4800 inch, so xDpi * width / 4800 is the pixel count, formed in 64 bits; width
    // 4800 at 300 dpi gives 300 pixels, or 900 bytes for three 24-bit channels.
    progress.RawLineBytes = LineBytes(uint64_t{setup.xDpi} * setup.width / 4800, setup);
    // Single-channel jobs still program two planes into register 0xA0 bits 5..3.
    const uint32_t planes = setup.channels == 1 ? 2 : setup.channels;
    // With 900 data bytes and no padding this gives 1816, written as 24 bits to 0xA1.
    const uint32_t words = (progress.RawLineBytes + progress.RawLineExtra) * 2 + 16;
    if (!engine.device.setRegisterField(0xA0, 5, 3, planes) ||
        !engine.device.writeRegisterTriple(0xA1, words & 0xFFFFFF)) {
        return status::RegA0Failed;
    }
    return status::Ok;
}

StatusCode ProgramShading(ScannerEngine& engine, const ScanSetup& setup, uint32_t shadingIndex) {
    // The enable bit is written whether shading is on or off, so it reflects the current job.
    if (!engine.device.setRegisterField(0xB0, 3, 3, setup.shadingOn != 0 ? 1 : 0)) {
        return status::RegA0Failed;
    }
    if (setup.shadingOn == 0) {
        return status::Ok;
    }
    // Tables are uploaded only when shading is on, placed from the window's shading index.
    return UploadShadingForChannels(engine, setup.channels, shadingIndex);
}

StatusCode ProgramMotorControl(ScannerEngine& engine, const ScanSetup& setup) {
    // The 32-bit flags are narrowed to a byte before being written into the single bit.
    if (!engine.device.setRegisterField(0x10, 4, 4, setup.holdCarriage & 0xFF)) {
        return status::Reg10Bit4Failed;
    }
    if (!engine.device.setRegisterField(0x10, 3, 3, setup.backwardFeed & 0xFF)) {
        return status::Reg10Bit3Failed;
    }
    return status::Ok;
}

}  // namespace

StatusCode ProgramScan(ScannerEngine& engine, const ScanSetup& setup, ScanKind kind) {
    Controller& device = engine.device;
    // Memory layout 1 is used from 2400 dpi upwards, layout 0 below.
    if (!device.selectMemoryLayout(setup.xDpi >= 2400 ? 1 : 0) ||
        !device.setRegisterField(0x01, 0, 0, IsByteDepth(setup.depth) ? 1 : 0)) {
        return status::MemoryLayoutFailed;
    }
    if (IsByteDepth(setup.depth)) {
        // Only byte-depth jobs get gamma tables; 16- and 48-bit jobs skip the upload.
        UploadGammaTables(engine, setup.gammaOn);
    }
    if (StatusCode s = SetSensorMode(engine, setup.xDpi, setup.source)) return s;
    ScanWindow window;
    if (StatusCode s = SetScanWindow(engine, setup.xDpi, setup.source, setup.xStart, setup.width, window)) {
        return s;
    }
    if (StatusCode s = ProgramLineFormat(engine, setup, window)) return s;

    const ChannelExposure dark;
    // A null exposure pointer falls back to the default-constructed ChannelExposure.
    const ChannelExposure& exposure = setup.exposure != nullptr ? *setup.exposure : dark;
    // The exposure may use another depth or a lower resolution for its line period, while the
    // window set above keeps setup.xDpi.
    const ExposureChoice choice = ExposureForKind(kind, setup.depth, setup.xDpi);
    if (StatusCode s =
            SetExposure(engine, setup.channels, exposure, setup.source, setup.busSpeed, choice.depth, choice.dpi)) {
        return s;
    }
    if (StatusCode s = SetReadoutRegisters(engine, setup.source)) return s;
    if (StatusCode s = ProgramShading(engine, setup, window.shadingIndex)) return s;
    if (StatusCode s = ProgramMotorControl(engine, setup)) return s;

    // The timing lookup gets the job's own depth and y resolution; per-kind changes happen inside
    // it.
    const MotorTiming timing = LookupScanTimingForKind(engine, kind, setup.source, setup.busSpeed, setup.depth,
                                                       setup.channels, setup.xDpi, setup.yDpi);
    // The line count is lines times channels; the flag words are narrowed to bytes.
    return WriteScanTiming(engine, setup.feedSteps, setup.lines * setup.channels, setup.reverse & 0xFF,
                           setup.homeStop & 0xFF, setup.shortMove & 0xFF, setup.stripTiming & 0xFF, timing);
}

namespace {

// After the arm bit the job may start only once registers 0x4A-0x4C
// read 0.
bool WaitForArmedCounter(Controller& device) {
    // Setting bit 0 of register 0x10 arms the job before the counter is polled.
    if (!device.setRegisterField(0x10, 0, 0, 1)) {
        return false;
    }
    // Up to 10 readings 50 ms apart, about half a second, before giving up.
    for (unsigned reading = 0; reading < 10; ++reading) {
        uint32_t pending = 0;
        if (!device.readRegisterTriple(0x4A, pending)) {
            return false;
        }
        if (pending == 0) {
            return true;
        }
        platform::SleepMs(50);
    }
    return false;
}

}  // namespace

StatusCode StartEngine(ScannerEngine& engine) {
    Controller& device = engine.device;
    // Each later start step that fails clears register 0x11 bit 4 again before returning.
    if (!WaitForArmedCounter(device)) return status::StartCounterWaitFailed;
    if (!device.setRegisterField(0x11, 4, 4, 1)) return status::Reg11Bit4Failed;
    if (!device.setRegisterField(0x60, 0, 0, 1)) {
        device.setRegisterField(0x11, 4, 4, 0);
        return status::StartReg60Failed;
    }
    if (!device.setRegisterField(0x80, 1, 1, 1)) {
        device.setRegisterField(0x11, 4, 4, 0);
        return status::StartReg80Failed;
    }
    if (!device.writeControllerRegister(0x03, 1)) {
        device.setRegisterField(0x80, 1, 1, 1);
        device.setRegisterField(0x11, 4, 4, 0);
        return status::StartCommandFailed;
    }
    return status::Ok;
}

}  // namespace zrt
