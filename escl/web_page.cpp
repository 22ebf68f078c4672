#include "escl/web_page.h"

#include <array>

#include "escl/web_files.h"
#include "imageio/file_format.h"

namespace escl {

namespace {

struct Named {
    std::string_view name;
    const char* mime;
};

constexpr std::array<Named, 3> kFiles = {{
    {"index.html", "text/html; charset=utf-8"},
    {"style.css", "text/css"},
    {"icon.png", "image/png"},
}};

void Replace(std::string& text, std::string_view key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

std::string Options(const std::vector<std::string>& values, const std::vector<std::string>& labels) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i)
        out += "<option value=\"" + HtmlEscape(values[i]) + "\">" + HtmlEscape(labels[i]) + "</option>";
    return out;
}

std::string FormatLabel(const std::string& mime) {
    const auto type = zrt::imageio::FileTypeFromMime(mime);
    return type ? std::string(zrt::imageio::FormatOf(*type).label) : mime;
}

std::string JobRows(const std::vector<JobSnapshot>& jobs) {
    std::string rows;
    for (const JobSnapshot& job : jobs)
        rows += "<tr><td>" + HtmlEscape(job.id.substr(0, 8)) + "</td><td>" + JobStateName(job.state) + "</td><td>" +
                std::to_string(job.imagesCompleted) + "</td><td>" + std::to_string(job.ageSeconds) + "</td></tr>";
    return rows;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

WebFile FindWebFile(std::string_view name) {
    for (const Named& file : kFiles)
        if (file.name == name) return {EmbeddedWebFile(name), file.mime};
    return {};
}

std::string RenderIndex(const ScannerDescription& d, bool busy, const std::vector<JobSnapshot>& jobs, bool preview) {
    std::string page(EmbeddedWebFile("index.html"));
    std::vector<std::string> resolutions, formats;
    for (uint32_t dpi : d.resolutions) resolutions.push_back(std::to_string(dpi));
    for (const std::string& f : d.formats) formats.push_back(FormatLabel(f));
    Replace(page, "@TITLE@", HtmlEscape(d.name.empty() ? MakeAndModel(d) : d.name));
    Replace(page, "@STATE@", busy ? "Processing" : "Idle");
    Replace(page, "@JOBS@", JobRows(jobs));
    Replace(page, "@SOURCE@", d.input == InputKind::Platen ? "Flatbed glass" : "Film strip, one page per frame");
    Replace(page, "@MODES@", Options(d.colorModes, d.colorModes));
    Replace(page, "@RESOLUTIONS@", Options(resolutions, resolutions));
    Replace(page, "@FORMATS@", Options(d.formats, formats));
    Replace(page, "@PREVIEW@",
            preview ? "<section><h2>Film strip</h2><img class=\"preview\" src=\"preview.png\" "
                      "alt=\"The film strip with the frames found\"></section>"
                    : "");
    return page;
}

}  // namespace escl
