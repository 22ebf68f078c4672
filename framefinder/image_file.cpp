/*
 * Reads and writes uncompressed little-endian TIFF files and writes one-bit BMP masks. Open files
 * live in a 16-slot table shared by all images, and TIFF::file holds the slot number plus one,
 * with 0 meaning none. A header call (WriteTiffHeader or ReadTiffHeader) must come first: it opens
 * and registers the file and sets offset. The pixel calls then reach the file through FileOf, and
 * CloseTiff closes it and frees the slot. The writer emits a fixed 13-entry directory; the reader
 * takes back only width, height, bits, data offset and resolutions.
 */
#include "framefinder/image_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/log/debug_log.h"

namespace zrt::ff {
namespace {

constexpr int kMaxOpenFiles = 16;
std::FILE* g_files[kMaxOpenFiles] = {};

// Returns the slot number plus one; when every slot is taken, it closes f and returns 0.
int32_t Register(std::FILE* f) {
    for (int i = 0; i < kMaxOpenFiles; ++i) {
        if (!g_files[i]) {
            g_files[i] = f;
            return i + 1;
        }
    }
    std::fclose(f);
    return 0;
}

// Numbers outside 1..16, including 0, give null.
std::FILE* FileOf(const TIFF& image) {
    if (image.file < 1 || image.file > kMaxOpenFiles) return nullptr;
    return g_files[image.file - 1];
}

// Values are written low byte first.
void Put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
// Element sizes of TIFF field types 1 to 12; index 0 is unused.
constexpr uint32_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
constexpr int kEntries = 13;

// Example: 100 x 50 pixels at 48 bits give 30000 bytes; the product is formed in 64 bits, then
// cast to 32.
uint32_t DataBytes(const TIFF& image) {
    return static_cast<uint32_t>(static_cast<uint64_t>(image.height) * image.width * image.bits / 8);
}

std::vector<uint8_t> TiffHeader(const TIFF& image) {
    bool colour = image.bits >= 24;
    // Layout: an 8-byte header, the entry count at 8, thirteen 12-byte entries from 10 to 166 and
    // a zero next-directory offset at 166. Colour images then have three bits-per-sample values at
    // 170 and resolutions at 176 and 184, with data at 192; greyscale has no bits array, so its
    // resolutions are at 170 and 178, with data at 186.
    uint32_t bitsAt = 170, xAt = colour ? 176 : 170, yAt = xAt + 8, dataAt = yAt + 8;
    std::vector<uint8_t> b(dataAt, 0);
    b[0] = b[1] = 'I';
    Put16(b, 2, 42);
    Put32(b, 4, 8);
    Put16(b, 8, kEntries);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    } entries[kEntries] = {
        {256, kShort, 1, static_cast<uint32_t>(image.width)},
        {257, kShort, 1, static_cast<uint32_t>(image.height)},
        {258, kShort, colour ? 3u : 1u, colour ? bitsAt : static_cast<uint32_t>(image.bits)},
        {259, kShort, 1, 1},
        {262, kShort, 1, colour ? 2u : 1u},
        {273, kLong, 1, dataAt},
        {277, kShort, 1, colour ? 3u : 1u},
        {278, kShort, 1, static_cast<uint32_t>(image.height)},
        {279, kLong, 1, DataBytes(image)},
        {282, kRational, 1, xAt},
        {283, kRational, 1, yAt},
        {284, kShort, 1, 1},
        {296, kShort, 1, 2},
    };
    for (int i = 0; i < kEntries; ++i) {
        std::size_t at = 10 + 12 * static_cast<std::size_t>(i);
        Put16(b, at, entries[i].tag);
        Put16(b, at + 2, entries[i].type);
        Put32(b, at + 4, entries[i].count);
        // A single short sits in the first two bytes of the value field; other values, including
        // the offsets of the bits array and resolutions, take all four.
        if (entries[i].type == kShort && entries[i].count == 1)
            Put16(b, at + 8, entries[i].value);
        else
            Put32(b, at + 8, entries[i].value);
    }
    Put32(b, 166, 0);
    if (colour) {
        // Bits are split evenly, e.g. 48 gives 16 per sample.
        for (int c = 0; c < 3; ++c) Put16(b, bitsAt + 2 * c, static_cast<uint32_t>(image.bits / 3));
    }
    // Each resolution is written as the rational value / 1.
    Put32(b, xAt, static_cast<uint32_t>(image.xres));
    Put32(b, xAt + 4, 1);
    Put32(b, yAt, static_cast<uint32_t>(image.yres));
    Put32(b, yAt + 4, 1);
    return b;
}

bool ReadAt(std::FILE* f, long offset, void* out, std::size_t n) {
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// width x height x bits / 8; false when the image has no size or its byte
// count does not fit 32 bits.
bool PixelBytes(const TIFF& image, uint32_t& n) {
    // Example: 4000 x 3000 pixels at 48 bits give 72000000 bytes; counts past 32 bits are refused.
    if (image.width <= 0 || image.height <= 0 || image.bits <= 0) return false;
    uint64_t pixels = uint64_t{static_cast<uint32_t>(image.width)} * static_cast<uint32_t>(image.height);
    uint32_t bits = static_cast<uint32_t>(image.bits);
    if (pixels > UINT64_MAX / bits || pixels * bits / 8 > UINT32_MAX) return false;
    n = static_cast<uint32_t>(pixels * bits / 8);
    return true;
}

bool HoldsBytes(std::FILE* f, int64_t offset, uint64_t n) {
    // Leaves the file position at the end; ReadAt seeks again before reading.
    if (offset < 0 || std::fseek(f, 0, SEEK_END) != 0) return false;
    long size = std::ftell(f);
    return size >= 0 && uint64_t(offset) + n <= uint64_t(size);
}

// The value of one directory entry as the reader uses it.
bool EntryValue(std::FILE* f, const uint8_t* e, uint32_t& value) {
    // Values of four bytes or fewer are read from the entry itself, the first element when two
    // shorts are stored; larger ones are read from the offset held there and are refused from 1024
    // elements up.
    uint32_t tag = Get16(e), type = Get16(e + 2), count = Get32(e + 4);
    if (type < 1 || type > 12 || count == 0) return false;
    uint64_t bytes = uint64_t{count} * kTypeSize[type];
    if (bytes <= 4) {
        value = type == kShort ? Get16(e + 8) : Get32(e + 8);
        return true;
    }
    if (count >= 1024) return false;
    std::vector<uint8_t> v(bytes);
    if (!ReadAt(f, static_cast<long>(Get32(e + 8)), v.data(), v.size())) return false;
    // For strip offsets the first offset is used; short arrays are summed, so 16,16,16 gives 48; a
    // rational becomes an integer quotient, or 0 when its denominator is 0; other out-of-line
    // types are refused.
    if (tag == 273 && type == kLong) {
        value = Get32(v.data());
    } else if (type == kShort) {
        value = 0;
        for (uint32_t i = 0; i < count; ++i) value += Get16(v.data() + 2 * i);
    } else if (type == kRational) {
        uint32_t den = Get32(v.data() + 4);
        value = den ? Get32(v.data()) / den : 0;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int32_t WriteTiffHeader(const char* path, TIFF& image) {
    std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) {
        ZRT_LOG(1, "framefinder", "Open error.");
        return 1;
    }
    std::vector<uint8_t> header = TiffHeader(image);
    // Register closes f itself when the table is full, and after a failed write CloseTiff frees
    // the slot. Pixel data follow the header, so offset becomes the header size.
    image.file = Register(f);
    if (image.file == 0 || std::fwrite(header.data(), 1, header.size(), f) != header.size()) {
        if (image.file) CloseTiff(image);
        ZRT_LOG(1, "framefinder", "Open error.");
        return 1;
    }
    image.offset = static_cast<int32_t>(header.size());
    return 0;
}

int32_t ReadTiffHeader(const char* path, TIFF& image) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        ZRT_LOG(1, "framefinder", "Open error.");
        return 1;
    }
    uint8_t header[8] = {};
    uint8_t countBytes[2] = {};
    bool readable = std::fread(header, 1, 8, f) == 8;
    uint32_t dirAt = Get32(header + 4);
    readable = readable && ReadAt(f, static_cast<long>(dirAt), countBytes, 2);
    uint32_t n = Get16(countBytes);
    std::vector<uint8_t> entries(12 * std::size_t{n});
    uint8_t next[4] = {};
    readable = readable && std::fread(entries.data(), 1, entries.size(), f) == entries.size() &&
               std::fread(next, 1, 4, f) == 4;
    int32_t rc = 0;
    // Checks run in order: a first byte other than 'I' gives 2, a magic number other than 42 gives
    // 3, any short read gives 1, and a second directory gives 4; the file is closed on each.
    if (header[0] != 'I')
        rc = 2;
    else if (Get16(header + 2) != 42)
        rc = 3;
    else if (!readable)
        rc = 1;
    else if (Get32(next) != 0)
        rc = 4;
    if (rc != 0) {
        std::fclose(f);
        return rc;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = entries.data() + 12 * i;
        uint32_t value = 0;
        // Entries that cannot be read are skipped, leaving those fields as they were.
        if (!EntryValue(f, e, value)) continue;
        int32_t v = static_cast<int32_t>(value);
        switch (Get16(e)) {
        case 256: image.width = v; break;
        case 257: image.height = v; break;
        case 258: image.bits = v; break;
        case 273: image.offset = v; break;
        case 282: image.xres = v; break;
        case 283: image.yres = v; break;
        default: break;
        }
    }
    // Rows are taken as unpadded: width x bits / 8 bytes.
    image.stride = static_cast<int32_t>(static_cast<int64_t>(image.width) * image.bits / 8);
    image.file = Register(f);
    return image.file ? 0 : 1;
}

std::unique_ptr<uint8_t[]> ReadTiffPixels(TIFF& image) {
    std::FILE* f = FileOf(image);
    uint32_t n = 0;
    // A count cut to 32 bits would hand out a buffer smaller than the image.
    if (!PixelBytes(image, n)) {
        ZRT_LOG(1, "framefinder", "memory error[%d].", static_cast<int>(DataBytes(image)));
        return nullptr;
    }
    // The header can claim any size; nothing is allocated for pixel data
    // that the file does not hold.
    if (!f || !HoldsBytes(f, image.offset, n)) return nullptr;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[n]);
    if (!buffer) {
        ZRT_LOG(1, "framefinder", "memory error[%d].", static_cast<int>(n));
        return nullptr;
    }
    if (!ReadAt(f, image.offset, buffer.get(), n)) return nullptr;
    return buffer;
}

int32_t WriteTiffPixels(TIFF& image, const uint8_t* pixels) {
    std::FILE* f = FileOf(image);
    // Writes DataBytes bytes at offset, so a header call must have set offset.
    if (!f || std::fseek(f, image.offset, SEEK_SET) != 0) return 1;
    return std::fwrite(pixels, 1, DataBytes(image), f) == DataBytes(image) ? 0 : 1;
}

int32_t AppendTiffPixels(TIFF& image, const uint8_t* pixels, int32_t count) {
    std::FILE* f = FileOf(image);
    if (!f || count < 0) return 1;
    // Writes at the current position, e.g. 1000 pixels at 48 bits are 6000 bytes; right after
    // WriteTiffHeader that position is just past the header, so repeated calls lay the image down
    // in order.
    std::size_t n = static_cast<std::size_t>(count) * static_cast<uint32_t>(image.bits) / 8;
    return std::fwrite(pixels, 1, n, f) == n ? 0 : 1;
}

std::unique_ptr<uint8_t[]> CopyTiffPixels(const TIFF& image, const uint8_t* pixels) {
    uint32_t n = DataBytes(image);
    // Null when memory is short; pixels must hold DataBytes bytes.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[n]);
    if (copy) std::memcpy(copy.get(), pixels, n);
    return copy;
}

int32_t CloseTiff(TIFF& image) {
    // A second call finds no file and only resets file to 0.
    std::FILE* f = FileOf(image);
    if (f) {
        std::fclose(f);
        g_files[image.file - 1] = nullptr;
    }
    image.file = 0;
    return 0;
}

int32_t WriteMask(const TIFF& image, const uint8_t* pixels, const char* path) {
    if (image.width <= 0 || image.height <= 0 || !pixels) return 1;
    uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    // Rows are padded to four bytes: a width of 100 needs 13 bytes and is stored as 16.
    uint32_t rowBytes = ((w + 7) / 8 + 3) / 4 * 4;
    std::vector<uint8_t> b;
    try {
        // The 62 header bytes are a 14-byte file header, a 40-byte info header and a two-entry
        // palette.
        b.assign(62 + std::size_t{rowBytes} * h, 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 62);
    Put32(b, 14, 40);
    Put32(b, 18, w);
    Put32(b, 22, h);
    Put16(b, 26, 1);
    Put16(b, 28, 1);
    Put32(b, 34, rowBytes * h);
    // Dots per inch become pixels per metre by 2952 / 75, i.e. 39.36.
    Put32(b, 38, static_cast<uint32_t>(image.xres * 2952 / 75));
    Put32(b, 42, static_cast<uint32_t>(image.yres * 2952 / 75));
    Put32(b, 46, 2);
    b[54] = b[55] = b[56] = 255;  // white, then black
    for (uint32_t y = 0; y < h; ++y) {
        // BMP rows are stored bottom-up, so image row y lands at row h-1-y.
        uint8_t* row = b.data() + 62 + std::size_t{rowBytes} * (h - 1 - y);
        for (uint32_t x = 0; x < w; ++x) {
            // Input is read as three bytes per pixel with no row padding; a pixel whose middle
            // byte is 0 sets its bit, selecting the second palette entry.
            if (pixels[(std::size_t{y} * w + x) * 3 + 1] == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return 1;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // A failed close also counts as a failure.
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace zrt::ff
