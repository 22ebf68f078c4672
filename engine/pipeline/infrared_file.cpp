/*
 * Keeps a film scan's infrared plane in a file in the user's temporary directory: the scan appends
 * each line's plane, and a replay reads 16-bit samples back and keeps their high bytes.
 */
#include "engine/pipeline/infrared_file.h"

#include <cstring>
#include <new>

#include "platform/temp_dir.h"

namespace zrt {

std::string InfraredFilePath() {
    std::string dir = platform::UserTempDirectory();
    if (dir.empty()) {
        return {};
    }
    return dir + kInfraredFileName;
}

int OpenInfraredFile(ScannerEngine& engine, int replay) {
    std::string path = InfraredFilePath();
    if (path.empty()) {
        engine.scan.IRFile.close();
        return 1;
    }
    engine.scan.IRFile.open(path, replay == 1 ? "rb" : "wb");
    return 1;
}

bool ReplayInfrared(ScannerEngine& engine, uint8_t* dst, uint32_t count) {
    std::vector<uint16_t>& samples = engine.scan.ReplayBuffer;
    try {
        samples.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t got = engine.scan.IRFile.read(samples.data(), sizeof(uint16_t), count);
    // A short read still succeeds: the unread samples stay 0 from assign and, after the reversal,
    // land at the start of dst.
    if (got == 0) {
        return false;
    }
    // Samples are stored little-endian; the replay keeps their high byte.
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    for (uint32_t i = 0; i < count; ++i) {
        // With count 3, dst[0] is byte 5, the high byte of the last sample, and dst[2] is byte 1.
        dst[i] = bytes[2 * size_t{count - 1 - i} + 1];
    }
    return true;
}

bool WriteInfraredPlane(ScannerEngine& engine, const uint8_t* src, uint32_t bytes) {
    return engine.scan.IRFile.write(src, 1, bytes) != 0;
}

}  // namespace zrt
