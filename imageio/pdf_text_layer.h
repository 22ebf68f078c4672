// The invisible text of a searchable PDF page: words in text render mode 3
// (neither filled nor stroked), each stretched over the box it was read
// from, so that selecting on the image selects the word.
//
// The font is a composite font whose two-byte codes are the characters'
// Unicode values, mapped back by its ToUnicode table: any language's text
// copies and searches, and as nothing is drawn no glyphs are embedded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/text_layer.h"

namespace zrt::imageio {

struct TextLayerFont {
    std::string toUnicode;   // the CMap stream's data
    std::string descriptor;  // the font descriptor dictionary
    std::string cidFont(uint32_t descriptorObject) const;
    std::string type0(uint32_t cidFontObject, uint32_t toUnicodeObject) const;
};

TextLayerFont TextLayerFontObjects();

// Content stream operators for `words` on a page of `imageHeight` pixels at
// `dpi`, drawn with the font resource `fontName` (e.g. "/Ft0").
std::string TextLayerContent(const std::vector<TextWord>& words, uint32_t dpi, uint32_t imageHeight,
                             const std::string& fontName);

// UTF-8 to the font's codes: one UTF-16 unit per character of the Basic
// Multilingual Plane; anything else (and malformed input) becomes U+FFFD.
std::vector<uint16_t> TextLayerCodes(const std::string& utf8);

}  // namespace zrt::imageio
