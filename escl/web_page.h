// The small web page each scanner serves at /: its state, a form to scan
// and download, and for film the strip with the frames found. Its files are
// part of the program; the page serves nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "escl/job_table.h"
#include "escl/scanner_description.h"

namespace escl {

struct WebFile {
    std::string_view content;
    const char* mime = "text/plain";
};

// One of the page's own files by name ("style.css", "icon.png"); empty
// content for any other name.
WebFile FindWebFile(std::string_view name);

std::string RenderIndex(const ScannerDescription& d, bool busy, const std::vector<JobSnapshot>& jobs, bool preview);

// Text safe inside HTML elements and quoted attributes.
std::string HtmlEscape(std::string_view text);

}  // namespace escl
