// The web app's files, compiled into the program: the page, its style,
// icon and scripts. The server serves these and nothing else as files.
#pragma once

#include <string_view>

namespace escl {

struct WebFile {
    std::string_view content;
    const char* mime = "text/plain";
};

// One of the app's files by name ("index.html", "app.js"); empty content
// for any other name.
WebFile FindWebFile(std::string_view name);

}  // namespace escl
