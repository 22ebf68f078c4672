/*
 * Keeps calibrations in files between runs. SaveShadingCache packs the bus speed, the exposure,
 * and the four white and four dark reference arrays into one little-endian buffer laid out by
 * ShadingFileLayout. It writes that buffer and a zeroed use count through WriteWholeFile.
 * LoadShadingCache reads them back for the calibration resolution a scan maps to and fills
 * engine.shading, picking the dark sub-block of a 600 dpi document file. It then bumps the use
 * count, keeps a copy of the raw white, and finally turns the tables into gain and offset with
 * ComputeShading.
 */
#include "engine/calibration/shading_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/calibration/cache_names.h"
#include "engine/calibration/shading_compute.h"
#include "engine/core/cache_file.h"
#include "engine/core/scanner_engine.h"
#include "engine/domain/domain.h"
#include "platform/temp_dir.h"

namespace zrt {
namespace {

// Unlike Calibratable, this check does not reject P == 0.
bool FitsTables(const ShadingFileLayout& layout) { return layout.P <= kShadingEntries && layout.Q <= kShadingEntries; }

// Low byte first: 0x1234 is stored as 0x34 then 0x12.
void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// count samples take 2 * count bytes from at, so the layout offsets must leave that much room.
void PutSamples(uint8_t* at, const uint16_t* samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) PutU16(at + 2 * size_t(i), samples[i]);
}

void GetSamples(uint16_t* samples, const uint8_t* at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) samples[i] = GetU16(at + 2 * size_t(i));
}

// The exposure takes 12 bytes: four level bytes, then four u16 exposures at offsets 4, 6, 8 and
// 10.
void PutExposure(uint8_t* at, const ChannelExposure& exposure) {
    for (size_t ch = 0; ch < 4; ++ch) at[ch] = exposure.level[ch];
    for (size_t ch = 0; ch < 4; ++ch) PutU16(at + 4 + 2 * ch, exposure.exposure[ch]);
}

ChannelExposure GetExposure(const uint8_t* at) {
    ChannelExposure exposure;
    for (size_t ch = 0; ch < 4; ++ch) exposure.level[ch] = at[ch];
    for (size_t ch = 0; ch < 4; ++ch) exposure.exposure[ch] = GetU16(at + 4 + 2 * ch);
    return exposure;
}

// Writes `bytes` to `path` under a temporary name in the same directory and
// renames it into place: a reader sees the old file or the whole new one.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty()) return false;
    const std::string tempPath = path + ".new";
    std::remove(tempPath.c_str());  // a leftover (or a planted link) is never written through
    CacheFile file;
    if (!file.open(tempPath, "wb")) return false;
    const bool written = file.write(bytes.data(), 1, bytes.size()) == bytes.size();
    // The close is checked as well as the write. Either failure removes the temporary file instead
    // of putting it in place.
    const bool closed = file.close();
    if (!written || !closed || !platform::ReplaceFile(tempPath, path)) {
        std::remove(tempPath.c_str());
        return false;
    }
    return true;
}

// The whole reference file, or false when it cannot be opened or holds
// fewer bytes than its layout needs.
bool ReadReferenceFile(const std::string& path, const ShadingFileLayout& layout, std::vector<uint8_t>& bytes) {
    CacheFile file;
    if (path.empty() || !file.open(path, "rb")) return false;
    try {
        // A file longer than the layout still passes, since only layout.bytes() are read; a
        // shorter one fails the exact-count comparison.
        bytes.resize(layout.bytes());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return file.read(bytes.data(), 1, bytes.size()) == bytes.size();
}

}  // namespace

bool SaveShadingCache(ScannerEngine& engine, uint16_t resolution, LightSource source, const ChannelExposure& exposure,
                      const ReferenceSet& whiteSet, const ReferenceSet& darkSet) {
    // The count is zeroed before any check, so even a save that fails leaves the in-memory count
    // at 0.
    engine.shading.CalibrationUseCount = 0;
    const ShadingFileLayout layout = LayoutFor(resolution, source);
    if (!FitsTables(layout) || !whiteSet.present() || !darkSet.present()) return false;

    std::vector<uint8_t> reference;
    try {
        reference.assign(layout.bytes(), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Byte 0 holds only the low byte of BusSpeed.
    reference[0] = static_cast<uint8_t>(engine.device.BusSpeed);
    PutExposure(&reference[1], exposure);
    for (unsigned ch = 0; ch < 4; ++ch) {
        PutSamples(&reference[layout.whiteOffset(ch)], whiteSet.channel[ch], layout.P);
        PutSamples(&reference[layout.darkOffset(ch)], darkSet.channel[ch], layout.Q);
    }
    std::vector<uint8_t> useCount(2);
    PutU16(useCount.data(), engine.shading.CalibrationUseCount);

    // The reference file goes first. If the count file then fails, the new references are already
    // in place and the call still returns false.
    if (!WriteWholeFile(ShadingCacheFileName(resolution, source), reference)) return false;
    return WriteWholeFile(UseCountFileName(source), useCount);
}

// Sub-block k holds the dark pass taken at kDocumentDarkPasses600[k]. For example, a 300 dpi scan
// at bus speed 1 and depth 48 takes block 1, and at depth 8 block 2; at other bus speeds depth 8
// gives 2 and every other depth 1. Unlisted resolutions use block 0.
unsigned DarkSubBlock(uint16_t resolution, uint32_t busSpeed, uint8_t depth) {
    const bool fullSpeed = busSpeed == 1;
    switch (resolution) {
    case 75:
        if (!fullSpeed) return 3;
        return (depth == 24 || depth == 48) ? 3 : 0;
    case 150:
        if (!fullSpeed) return 2;
        return (depth == 24 || depth == 48) ? 2 : 1;
    case 300:
        if (fullSpeed) return depth == 48 ? 1 : 2;
        return depth == 8 ? 2 : 1;
    case 600:
        if (fullSpeed) return depth == 48 ? 0 : 1;
        return 0;
    default: return 0;
    }
}

// Block 0 is already at the front. Otherwise the table must hold (block + 1) * count entries, and
// since the source starts count or more entries in, it never overlaps the destination.
void MoveSubBlockToFront(uint16_t* table, uint32_t count, unsigned block) {
    if (block == 0) return;
    std::memmove(table, table + size_t(block) * count, size_t(count) * sizeof(uint16_t));
}

bool LoadShadingCache(ScannerEngine& engine, uint16_t resolution, LightSource source, ChannelExposure& exposureOut,
                      bool countUse) {
    // The scan resolution maps to the stored calibration resolution; a result over 0xFFFF cannot
    // name a file, so the load fails.
    const uint32_t r = CalibrationResolutionFor(resolution, IsDocument(source));
    if (r > 0xFFFF) return false;
    const auto calibration = static_cast<uint16_t>(r);
    // The block comes from the scan resolution, not the calibration resolution; film always uses
    // 0.
    const unsigned block =
        IsDocument(source) ? DarkSubBlock(resolution, engine.device.BusSpeed, engine.config.Depth) : 0;

    ShadingTables& tables = engine.shading;
    if (!tables.allPresent()) return false;
    const ShadingFileLayout layout = LayoutFor(calibration, source);
    if (!FitsTables(layout)) return false;

    std::vector<uint8_t> reference;
    if (!ReadReferenceFile(ShadingCacheFileName(calibration, source), layout, reference)) return false;
    CacheFile counter;
    uint8_t countBytes[2];
    // The file is opened for update so the same handle can rewrite the count. A missing count file
    // fails the load even when the reference file is fine.
    if (!counter.open(UseCountFileName(source), "rb+")) return false;
    if (counter.read(countBytes, 1, 2) != 2) return false;

    // Everything needed is at hand; from here on the engine takes the new
    // calibration.
    exposureOut = GetExposure(&reference[1]);
    for (unsigned ch = 0; ch < 4; ++ch) {
        GetSamples(tables.ShadingGain[ch].data(), &reference[layout.whiteOffset(ch)], layout.P);
        GetSamples(tables.ShadingOffset[ch].data(), &reference[layout.darkOffset(ch)], layout.Q);
        // Only 600 dpi document files carry dark sub-blocks, and the chosen block replaces the
        // first P offsets of each channel.
        if (IsDocument(source) && calibration == 600)
            MoveSubBlockToFront(tables.ShadingOffset[ch].data(), layout.P, block);
    }
    tables.ShadingEntryCount = layout.P;

    tables.CalibrationUseCount = GetU16(countBytes);
    // With countUse false, the stored count is written back unchanged.
    if (countUse) ++tables.CalibrationUseCount;
    PutU16(countBytes, tables.CalibrationUseCount);
    if (counter.seek(0)) counter.write(countBytes, 1, 2);  // a lost count only delays a renewal

    // The raw white references are copied before ComputeShading overwrites ShadingGain in place
    // with gains.
    for (unsigned ch = 0; ch < 4; ++ch)
        std::copy_n(tables.ShadingGain[ch].begin(), layout.P, tables.ShadingWhiteCopy[ch].begin());
    // Only the first P entries are corrected, matching ShadingEntryCount.
    ComputeShading(layout.P, source, SetOf(tables.ShadingGain).channel, SetOf(tables.ShadingOffset).channel);
    return true;
}

}  // namespace zrt
