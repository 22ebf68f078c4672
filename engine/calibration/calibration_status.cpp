/*
 * Decides whether the stored reference for the caller's scan can be used. It opens the reference
 * and counter files, checks their size and bus speed, and loads the use count into the engine's
 * shading state. When the count reaches 1000 it either restarts the counter and asks for renewal,
 * or keeps the calibration for applications that set their own gains.
 */
#include "engine/calibration/calibration_status.h"

#include "engine/calibration/cache_names.h"
#include "engine/core/cache_file.h"
#include "engine/core/scanner_engine.h"
#include "engine/domain/domain.h"

namespace zrt {
namespace {

constexpr uint16_t kRenewAfterUses = 1000;

void WriteCount(CacheFile& counter, uint16_t count) {
    // The count is stored as two little-endian bytes at the start of the file. A failed seek
    // leaves the file unchanged.
    const uint8_t bytes[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    if (counter.seek(0)) counter.write(bytes, 1, 2);
}

}  // namespace

StatusCode CheckCalibrationStatus(ScannerEngine& engine, uint16_t xResolution, uint8_t filmScan, LightSource source,
                                  uint8_t& out) {
    // The calibration resolution is truncated to 16 bits for the file names. Any value above
    // 0xFFFF is then rejected below, even if a file with the truncated name exists.
    const uint32_t r = CalibrationResolutionFor(xResolution, filmScan == 0);
    const auto calibration = static_cast<uint16_t>(r);

    out = 0;
    CacheFile reference;
    CacheFile counter;
    const bool opened = reference.open(ShadingCacheFileName(calibration, source), "rb+") &&
                        counter.open(UseCountFileName(source), "rb+");
    // A file that a scan start could not load is no calibration either.
    const long expected = static_cast<long>(LayoutFor(calibration, source).bytes());
    uint8_t busSpeed = 0;
    uint8_t countBytes[2];
    // Conditions are checked in order, so the reads only happen once both files are open and the
    // reference is long enough. Its first byte is the bus speed recorded at calibration.
    if (!opened || r > 0xFFFF || reference.length() < expected || reference.read(&busSpeed, 1, 1) != 1 ||
        counter.read(countBytes, 1, 2) != 2) {
        out = 2;
        return status::Ok;
    }

    uint16_t& count = engine.shading.CalibrationUseCount;
    // For example, bytes 0xE8 0x03 give a count of 1000, which triggers the renewal rules below.
    count = static_cast<uint16_t>(countBytes[0] | (countBytes[1] << 8));
    // A reference measured over a bus of another speed is treated as missing, whatever its count.
    if (busSpeed != engine.device.BusSpeed) {
        out = 2;
    } else if (engine.config.AGInUse != 0 && count >= kRenewAfterUses) {
        // An application that applies its own gains keeps the calibration
        // it calibrated them against.
        WriteCount(counter, --count);
    } else if (count >= kRenewAfterUses) {
        // Renewal is requested once, and the counter restarts at 0 both in the engine and in the
        // file.
        out = 1;
        count = 0;
        WriteCount(counter, count);
    }
    return status::Ok;
}

}  // namespace zrt
