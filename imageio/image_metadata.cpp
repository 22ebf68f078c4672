/*
 * Builds the descriptive metadata of a scan and serialises it as a small little-endian TIFF
 * structure. MetadataNow stamps vendor, model, the tool's name and the local time in two date
 * forms. ExifBlock lays those strings and the resolution into one directory, with values too long
 * for an entry placed in a data area after it.
 */
#include "imageio/image_metadata.h"

#include <algorithm>
#include <ctime>

#include "imageio/version.h"

namespace zrt::imageio {

ImageMetadata MetadataNow(const std::string& make, const std::string& model) {
    ImageMetadata m;
    m.make = make;
    m.model = model;
    m.software = std::string("zrtscan ") + kToolVersion;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Both date strings below are formatted from this one broken-down local time, so they name the
    // same second.
    localtime_r(&now, &local);
    char text[32];
    // This form is 19 characters plus the terminator and the PDF form 16 plus the terminator, both
    // well within the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    m.dateTime = text;
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local);
    m.pdfDate = text;
    return m;
}

namespace {

// Low byte first, matching the "II" byte order written at the start of the header.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One directory entry before layout: `value` holds the raw bytes, while `count` is in units of the
// type (bytes for ASCII, numerator/denominator pairs for RATIONAL).
struct Entry {
    uint16_t tag;
    uint16_t type;  // 2 ASCII, 3 SHORT, 5 RATIONAL
    std::vector<uint8_t> value;
    uint32_t count;
};

// The count includes the terminating NUL, so "AB" has count 3 and takes three bytes.
Entry Ascii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> v(text.begin(), text.end());
    v.push_back(0);
    return {tag, 2, v, static_cast<uint32_t>(v.size())};
}

// Numerator then denominator 1, so 300 dpi is stored as 300/1; at eight bytes it never fits
// inline.
Entry Rational(uint16_t tag, uint32_t numerator) {
    std::vector<uint8_t> v;
    Put32(v, numerator);
    Put32(v, 1);
    return {tag, 5, v, 1};
}

}  // namespace

std::vector<uint8_t> ExifBlock(const ImageMetadata& m, uint32_t dpi) {
    // Tags are listed in ascending order, as TIFF directories keep them; ResolutionUnit is the
    // SHORT 2 (inch), inline.
    std::vector<Entry> entries = {Ascii(0x010F, m.make),    Ascii(0x0110, m.model), Rational(0x011A, dpi),
                                  Rational(0x011B, dpi),    {0x0128, 3, {2, 0}, 1}, Ascii(0x0131, m.software),
                                  Ascii(0x0132, m.dateTime)};
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    Put32(out, 8);  // the directory follows the header
    Put16(out, static_cast<uint16_t>(entries.size()));
    // Values longer than four bytes follow the directory and its next-IFD word.
    uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    std::vector<uint8_t> data;
    for (const Entry& e : entries) {
        Put16(out, e.tag);
        Put16(out, e.type);
        Put32(out, e.count);
        // Values of four bytes or fewer sit in the entry's offset field itself, zero-padded: the
        // SHORT 2 becomes 02 00 00 00.
        if (e.value.size() <= 4) {
            std::vector<uint8_t> inline4 = e.value;
            inline4.resize(4, 0);
            out.insert(out.end(), inline4.begin(), inline4.end());
        } else {
            // Offsets count from the start of the TIFF header, byte 0 of `out`.
            Put32(out, dataAt + static_cast<uint32_t>(data.size()));
            data.insert(data.end(), e.value.begin(), e.value.end());
            if (data.size() % 2) data.push_back(0);  // values start on word boundaries
        }
    }
    Put32(out, 0);  // no further directory
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace zrt::imageio
