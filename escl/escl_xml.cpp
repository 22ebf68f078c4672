/*
 * Builds the eSCL XML answers (capabilities, scanner status and scan image info), each as a new
 * pugixml document rendered to a string. Every public builder starts from Root, which adds the XML
 * declaration, the scan and pwg namespace declarations and pwg:Version, and then appends its own
 * children through Add before Text renders the result. The capabilities builder nests a platen or
 * feeder block through AddInputCaps, which embeds one setting profile built from the description's
 * modes, formats and resolutions. Nothing is kept between calls.
 */
#include "escl/escl_xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace escl {

namespace {

// Returns the new child so calls can nest, as in Add(Add(caps, ...), ...). Empty text still
// creates the element, just without content, so a description field that is "" yields an empty
// element.
pugi::xml_node Add(pugi::xml_node parent, const char* name, const std::string& text = "") {
    pugi::xml_node node = parent.append_child(name);
    if (!text.empty()) node.text().set(text.c_str());
    return node;
}

pugi::xml_node Root(pugi::xml_document& doc, const char* name) {
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child(name);
    root.append_attribute("xmlns:scan") = kScanNamespace;
    root.append_attribute("xmlns:pwg") = kPwgNamespace;
    // The version is the root's first child, ahead of everything the caller appends.
    Add(root, "pwg:Version", kEsclVersion);
    return root;
}

// Renders with two-space indentation in UTF-8, and the declaration node that Root added becomes
// the first line.
std::string Text(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

void AddSettingProfile(pugi::xml_node caps, const ScannerDescription& d) {
    pugi::xml_node profile = Add(Add(caps, "scan:SettingProfiles"), "scan:SettingProfile");
    pugi::xml_node modes = Add(profile, "scan:ColorModes");
    for (const std::string& mode : d.colorModes) Add(modes, "scan:ColorMode", mode);
    pugi::xml_node formats = Add(profile, "scan:DocumentFormats");
    for (const std::string& format : d.formats) Add(formats, "pwg:DocumentFormat", format);
    // Each format is listed twice with identical text, once as pwg:DocumentFormat and once as
    // scan:DocumentFormatExt.
    for (const std::string& format : d.formats) Add(formats, "scan:DocumentFormatExt", format);
    pugi::xml_node discrete = Add(Add(profile, "scan:SupportedResolutions"), "scan:DiscreteResolutions");
    for (uint32_t dpi : d.resolutions) {
        // Resolutions are offered only as square pairs: each listed dpi gives one entry whose X
        // and Y are equal, so 300 yields 300 by 300.
        pugi::xml_node r = Add(discrete, "scan:DiscreteResolution");
        Add(r, "scan:XResolution", std::to_string(dpi));
        Add(r, "scan:YResolution", std::to_string(dpi));
    }
    pugi::xml_node spaces = Add(profile, "scan:ColorSpaces");
    Add(spaces, "scan:ColorSpace", "RGB");
}

void AddInputCaps(pugi::xml_node caps, const ScannerDescription& d) {
    Add(caps, "scan:MinWidth", std::to_string(d.minWidth));
    Add(caps, "scan:MaxWidth", std::to_string(d.maxWidth));
    Add(caps, "scan:MinHeight", std::to_string(d.minHeight));
    Add(caps, "scan:MaxHeight", std::to_string(d.maxHeight));
    Add(caps, "scan:MaxScanRegions", "1");
    AddSettingProfile(caps, d);
    pugi::xml_node intents = Add(caps, "scan:SupportedIntents");
    for (const char* intent : {"Document", "TextAndGraphic", "Photo", "Preview"}) Add(intents, "scan:Intent", intent);
    // The optical maximum is the last listed resolution, not the result of a search; with no
    // resolutions it is reported as 0.
    const uint32_t best = d.resolutions.empty() ? 0 : d.resolutions.back();
    Add(caps, "scan:MaxOpticalXResolution", std::to_string(best));
    Add(caps, "scan:MaxOpticalYResolution", std::to_string(best));
}

}  // namespace

std::string CapabilitiesXml(const ScannerDescription& d) {
    pugi::xml_document doc;
    pugi::xml_node root = Root(doc, "scan:ScannerCapabilities");
    Add(root, "pwg:MakeAndModel", MakeAndModel(d));
    // The serial number is the UUID's first eight characters, or the whole UUID when it is
    // shorter.
    Add(root, "pwg:SerialNumber", d.uuid.substr(0, 8));
    Add(root, "scan:Manufacturer", d.make);
    Add(root, "scan:UUID", d.uuid);
    if (!d.adminUrl.empty()) Add(root, "scan:AdminURI", d.adminUrl);
    if (!d.iconUrl.empty()) Add(root, "scan:IconURI", d.iconUrl);
    if (d.input == InputKind::Platen) {
        AddInputCaps(Add(Add(root, "scan:Platen"), "scan:PlatenInputCaps"), d);
    } else {
        pugi::xml_node adf = Add(root, "scan:Adf");
        AddInputCaps(Add(adf, "scan:AdfSimplexInputCaps"), d);
        Add(adf, "scan:FeederCapacity", "12");
        Add(Add(adf, "scan:AdfOptions"), "scan:AdfOption", "DetectPaperLoaded");
    }
    // Threshold support is advertised only when line art is among the color modes.
    if (std::find(d.colorModes.begin(), d.colorModes.end(), kLineArtMode) != d.colorModes.end()) {
        // Line art's threshold: a grey level; a job without one has it chosen from the page.
        pugi::xml_node threshold = Add(root, "scan:ThresholdSupport");
        Add(threshold, "scan:Min", "0");
        Add(threshold, "scan:Max", std::to_string(kMostThreshold));
        // Normal is the midpoint rounded up: a maximum of 255 would give (255 + 1) / 2 = 128.
        Add(threshold, "scan:Normal", std::to_string((kMostThreshold + 1) / 2));
        Add(threshold, "scan:Step", "1");
    }
    return Text(doc);
}

std::string StatusXml(const ScannerDescription& d, const char* state, const std::vector<JobSnapshot>& jobs) {
    pugi::xml_document doc;
    pugi::xml_node root = Root(doc, "scan:ScannerStatus");
    Add(root, "pwg:State", state);
    if (d.input == InputKind::Feeder) Add(root, "scan:AdfState", "ScannerAdfLoaded");
    pugi::xml_node list = Add(root, "scan:Jobs");
    for (const JobSnapshot& job : jobs) {
        pugi::xml_node info = Add(list, "scan:JobInfo");
        Add(info, "pwg:JobUri", job.path);
        Add(info, "pwg:JobUuid", job.id);
        Add(info, "scan:Age", std::to_string(job.ageSeconds));
        Add(info, "pwg:ImagesCompleted", std::to_string(job.imagesCompleted));
        // A pending or processing job reports one image left to transfer and the reason
        // JobScanning, whatever reason it has stored; any other state reports zero and its own
        // reason.
        const bool open = job.state == JobState::Pending || job.state == JobState::Processing;
        Add(info, "pwg:ImagesToTransfer", open ? "1" : "0");
        Add(info, "pwg:JobState", JobStateName(job.state));
        pugi::xml_node reasons = Add(info, "pwg:JobStateReasons");
        Add(reasons, "pwg:JobStateReason", open ? "JobScanning" : job.reason);
    }
    return Text(doc);
}

std::string ScanImageInfoXml(const JobSnapshot& job, const ImageInfo& info) {
    pugi::xml_document doc;
    pugi::xml_node root = Root(doc, "scan:ScanImageInfo");
    Add(root, "pwg:JobUri", job.path);
    Add(root, "pwg:JobUuid", job.id);
    Add(root, "scan:ActualWidth", std::to_string(info.width));
    Add(root, "scan:ActualHeight", std::to_string(info.height));
    Add(root, "scan:ActualBytesPerLine", std::to_string(info.bytesPerLine));
    return Text(doc);
}

}  // namespace escl
