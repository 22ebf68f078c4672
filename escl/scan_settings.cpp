/*
 * Turns a client's ScanSettings XML into a ScanSettings. pugixml parses it with DOCTYPE processing
 * off, and each field is then found by its local name among the root's direct children, so any
 * namespace prefix, or none, is accepted. Absent optional elements keep the ScanSettings defaults.
 * A malformed number or wrong region units stops the parse with a message in error, and out is
 * assigned only after everything has parsed.
 */
#include "escl/scan_settings.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace escl {

namespace {

// Elements are matched by their local name: clients differ in the prefixes
// they bind to the two namespaces, and some bind none.
std::string_view LocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    // "scan:XResolution" and "XResolution" both give "XResolution".
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& parent, std::string_view local) {
    // Only element children are matched, so text and comments between elements are skipped; the
    // first match wins.
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && LocalName(child) == local) return child;
    return {};
}

std::string Trimmed(const char* text) {
    std::string_view s = text;
    while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string Text(const pugi::xml_node& parent, std::string_view local) {
    const pugi::xml_node node = Child(parent, local);
    return node ? Trimmed(node.child_value()) : std::string();
}

// A whole decimal number that fits the largest glass many times over.
bool Number(const pugi::xml_node& parent, std::string_view local, uint32_t& out, std::string& error) {
    const pugi::xml_node node = Child(parent, local);
    // An absent element is not an error, and leaves out unchanged.
    if (!node) return true;
    const std::string text = Trimmed(node.child_value());
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses "", "300dpi", "-1" and "2000000". The quoted text in the message is cut to 32
    // characters.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 1000000) {
        error = std::string(local) + " is not a whole number: '" + text.substr(0, 32) + "'";
        return false;
    }
    out = value;
    return true;
}

bool ParseRegion(const pugi::xml_node& regions, std::optional<Region>& out, std::string& error) {
    if (!regions) return true;
    const pugi::xml_node region = Child(regions, "ScanRegion");
    if (!region) return true;
    const std::string units = Text(region, "ContentRegionUnits");
    // Missing units are accepted; only other units are refused.
    if (!units.empty() && units != "escl:ThreeHundredthsOfInches" && units != "ThreeHundredthsOfInches") {
        error = "ContentRegionUnits must be escl:ThreeHundredthsOfInches";
        return false;
    }
    // The offsets may be omitted and keep the Region defaults, but the size may not.
    if (!Child(region, "Width") || !Child(region, "Height")) {
        error = "ScanRegion needs Width and Height";
        return false;
    }
    Region r;
    if (!Number(region, "XOffset", r.x, error) || !Number(region, "YOffset", r.y, error) ||
        !Number(region, "Width", r.width, error) || !Number(region, "Height", r.height, error))
        return false;
    out = r;
    return true;
}

}  // namespace

bool ParseScanSettings(std::string_view xml, ScanSettings& out, std::string& error) {
    if (xml.size() > kMaxSettingsBytes) {
        error = "the settings document is too long";
        return false;
    }
    pugi::xml_document document;
    // No DOCTYPE processing: a settings document has none to give.
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype);
    if (!parsed) {
        error = std::string("malformed XML: ") + parsed.description();
        return false;
    }
    const pugi::xml_node root = document.document_element();
    // Counting the document's element children refuses more than one top-level element;
    // document_element alone would read only the first.
    const auto elements = std::count_if(document.begin(), document.end(),
                                        [](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (elements != 1) {
        error = "the document must hold one element";
        return false;
    }
    if (LocalName(root) != "ScanSettings") {
        error = "the document is not ScanSettings";
        return false;
    }
    ScanSettings s;
    // An empty or absent element keeps the default in s.
    if (std::string v = Text(root, "InputSource"); !v.empty()) s.inputSource = v;
    if (std::string v = Text(root, "ColorMode"); !v.empty()) s.colorMode = v;
    // The extended format names what the client really wants (PDF, say,
    // where the plain field says octet-stream).
    s.documentFormat = Text(root, "DocumentFormatExt");
    if (s.documentFormat.empty()) s.documentFormat = Text(root, "DocumentFormat");
    s.intent = Text(root, "Intent");
    const std::string duplex = Text(root, "Duplex");
    // Only "true" or "1" turns duplex on; anything else, or absence, leaves it off.
    s.duplex = duplex == "true" || duplex == "1";
    if (!Number(root, "XResolution", s.xResolution, error) || !Number(root, "YResolution", s.yResolution, error))
        return false;
    if (Child(root, "Threshold")) {
        uint32_t threshold = 0;
        // Threshold is stored only when present, so an absent element stays distinct from 0.
        if (!Number(root, "Threshold", threshold, error)) return false;
        s.threshold = threshold;
    }
    // Child returns an empty node when ScanRegions is absent, and ParseRegion accepts that,
    // leaving region unset.
    if (!ParseRegion(Child(root, "ScanRegions"), s.region, error)) return false;
    out = s;
    return true;
}

}  // namespace escl
