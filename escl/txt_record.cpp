/*
 * Builds the DNS-SD TXT record that announces one eSCL scanner from its description, then turns it
 * into the key=value strings that go on the wire, each cut to fit the 255-byte limit of a TXT
 * string.
 */
#include "escl/txt_record.h"

#include <algorithm>

namespace escl {

namespace {

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    // Comma-separated with no spaces: {"image/jpeg", "image/png"} gives "image/jpeg,image/png",
    // and an empty list gives "".
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// The colour spaces clients filter on, from the modes offered.
std::string ColourSpaces(const ScannerDescription& d) {
    std::vector<std::string> spaces;
    const auto offers = [&](const char* prefix) {
        // rfind at position 0 is a prefix test, so "RGB48" counts as offering RGB.
        return std::any_of(d.colorModes.begin(), d.colorModes.end(),
                           [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
    };
    // With the default modes the result is "color,grayscale,binary".
    if (offers("RGB")) spaces.push_back("color");
    if (offers("Grayscale")) spaces.push_back("grayscale");
    if (offers("BlackAndWhite")) spaces.push_back("binary");
    return Joined(spaces);
}

}  // namespace

TxtRecord BuildTxtRecord(const ScannerDescription& d) {
    // duplex is always "F", in line with ValidateSettings, which refuses every duplex request.
    return {
        {"txtvers", "1"},         {"vers", "2.63"},
        {"rs", "eSCL"},           {"ty", MakeAndModel(d)},
        {"UUID", d.uuid},         {"pdl", Joined(d.formats)},
        {"cs", ColourSpaces(d)},  {"is", d.input == InputKind::Platen ? "platen" : "adf"},
        {"duplex", "F"},          {"representation", d.iconUrl},
        {"adminurl", d.adminUrl},
    };
}

std::vector<std::string> TxtStrings(const TxtRecord& record) {
    std::vector<std::string> out;
    for (const auto& [key, value] : record) {
        std::string entry = key + "=" + value;
        if (entry.size() > 255) {
            // Cuts back from byte 255 past UTF-8 continuation bytes (10xxxxxx), so a character
            // split by the limit is dropped whole: a three-byte character starting at byte 253
            // makes the cut stop at 253.
            size_t cut = 255;
            while (cut > 0 && (static_cast<unsigned char>(entry[cut]) & 0xC0) == 0x80) --cut;
            entry.resize(cut);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace escl
