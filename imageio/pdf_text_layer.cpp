/*
 * Builds the parts of a PDF's invisible text layer. It converts UTF-8 to two-byte codes, supplies
 * the font objects whose ToUnicode CMap maps each code back to the same Unicode value, and
 * produces the content-stream text that places each word at its box. The PDF writer requests the
 * font objects once and gives them object numbers. It then passes each page's words, with the
 * font's resource name, to TextLayerContent.
 */
#include "imageio/pdf_text_layer.h"

#include <algorithm>
#include <cstdio>

namespace zrt::imageio {

namespace {

// Every glyph of the font is half an em wide; Tz stretches each word to its box.
constexpr double kGlyphWidth = 0.5;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string Hex4(unsigned value) {
    char text[8];
    // Masked to 16 bits so the four hex digits always fit the buffer.
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

}  // namespace

std::vector<uint16_t> TextLayerCodes(const std::string& utf8) {
    std::vector<uint16_t> codes;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        // The lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx
        // two, 11110xxx three; a stray continuation byte or 0xF8 and above gives -1.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            codes.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        unsigned value = extra == 0 ? c : c & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            // A truncated sequence or a byte that is not a continuation yields one U+FFFD and
            // resumes at the next byte, so that byte can still begin a character.
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            value = (value << 6) | (s[i + k] & 0x3F);
        }
        if (!valid) {
            codes.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        // For example "é" (C3 A9) gives 0xE9, while a four-byte character decodes above 0xFFFF and
        // becomes 0xFFFD, as does an encoded surrogate.
        codes.push_back(value > 0xFFFF || surrogate ? 0xFFFD : static_cast<uint16_t>(value));
    }
    return codes;
}

TextLayerFont TextLayerFontObjects() {
    TextLayerFont font;
    // Code = Unicode value: one range per high byte, as a range may vary
    // only in its last byte. Surrogate codes never occur.
    std::string ranges;
    int count = 0;
    // Each bfrange maps <HH00>..<HHFF> to a start of U+HH00, so code X stands for U+X; 248 ranges
    // remain once the eight surrogate high bytes D8 to DF are skipped.
    for (unsigned high = 0; high < 256; ++high) {
        if (high >= 0xD8 && high <= 0xDF) continue;
        ranges += "<" + Hex4(high << 8) + "> <" + Hex4((high << 8) | 0xFF) + "> <" + Hex4(high << 8) + ">\n";
        ++count;
    }
    font.toUnicode =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
        std::to_string(count) + " beginbfrange\n" + ranges +
        "endbfrange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    font.descriptor =
        "<< /Type /FontDescriptor /FontName /InvisibleText /Flags 4 /FontBBox [0 -200 500 800] /ItalicAngle 0"
        " /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>";
    return font;
}

std::string TextLayerFont::cidFont(uint32_t descriptorObject) const {
    // /DW gives every CID the default width of 500 units (kGlyphWidth times 1000), the width that
    // TextLayerContent assumes when it stretches a word.
    return "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /InvisibleText"
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
           " /FontDescriptor " +
           std::to_string(descriptorObject) + " 0 R /DW " + std::to_string(int(kGlyphWidth * 1000)) +
           " /CIDToGIDMap /Identity >>";
}

std::string TextLayerFont::type0(uint32_t cidFontObject, uint32_t toUnicodeObject) const {
    // Identity-H reads each two-byte code as the CID, which the ToUnicode CMap maps back to text.
    return "<< /Type /Font /Subtype /Type0 /BaseFont /InvisibleText /Encoding /Identity-H /DescendantFonts [" +
           std::to_string(cidFontObject) + " 0 R] /ToUnicode " + std::to_string(toUnicodeObject) + " 0 R >>";
}

std::string TextLayerContent(const std::vector<TextWord>& words, uint32_t dpi, uint32_t imageHeight,
                             const std::string& fontName) {
    // With no words or no resolution the result is empty, so the page gets no text block at all.
    if (words.empty() || dpi == 0) return "";
    const double scale = 72.0 / dpi;  // pixels to points
    // Render mode 3 is set once for the whole BT ... ET block.
    std::string out = "BT 3 Tr\n";
    for (const TextWord& word : words) {
        const std::vector<uint16_t> codes = TextLayerCodes(word.text);
        if (codes.empty() || word.width <= 0 || word.height <= 0) continue;
        // The font size is the line's height from baseline to the top of
        // the box; the word's width comes from the horizontal scaling.
        const double baseline = word.baseline > word.top ? word.baseline : word.top + word.height;
        const double size = std::max(1.0, (baseline - word.top) * scale);
        const double natural = codes.size() * kGlyphWidth * size;
        // For example, at 300 dpi a four-character word with its baseline 40 px below its top and
        // 200 px wide gives size 40 × 0.24 = 9.6 pt and natural width 4 × 0.5 × 9.6 = 19.2 pt; the
        // box is 48 pt wide, so Tz is 250.
        const double stretch = 100.0 * word.width * scale / natural;
        // Tm sets a pure translation, so each word's position is absolute and does not depend on
        // the word before it.
        out += fontName + " " + Number(size) + " Tf " + Number(stretch) + " Tz 1 0 0 1 " + Number(word.left * scale) +
               " " + Number((imageHeight - baseline) * scale) + " Tm <";
        for (uint16_t code : codes) out += Hex4(code);
        out += "> Tj\n";
    }
    return out + "ET\n";
}

}  // namespace zrt::imageio
