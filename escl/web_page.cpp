/*
 * Answers a file name with its embedded bytes and media type, looked up in a fixed table of eight
 * names.
 */
#include "escl/web_page.h"

#include <array>

#include "escl/web_files.h"

namespace escl {

namespace {

struct Named {
    std::string_view name;
    const char* mime;
};

constexpr std::array<Named, 8> kFiles = {{
    {"index.html", "text/html; charset=utf-8"},
    {"style.css", "text/css"},
    {"icon.png", "image/png"},
    {"app.js", "text/javascript"},
    {"api.js", "text/javascript"},
    {"glass.js", "text/javascript"},
    {"film.js", "text/javascript"},
    {"ui.js", "text/javascript"},
}};

}  // namespace

// Exact match only; a name outside the table gets empty content and the plain-text default.
WebFile FindWebFile(std::string_view name) {
    for (const Named& file : kFiles)
        if (file.name == name) return {EmbeddedWebFile(name), file.mime};
    return {};
}

}  // namespace escl
