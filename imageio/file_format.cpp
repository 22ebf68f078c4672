/*
 * Looks up one constant table of five output formats, each row holding a type, a format name, an
 * extension, a MIME type, a label and two aliases. Lookups go by type, by a --format value or
 * file-name ending in any case, or by an exact MIME type. FileTypeOfName turns a failed lookup
 * into a ToolError with exit code 2.
 */
#include "imageio/file_format.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "imageio/tool_error.h"

namespace zrt::imageio {

namespace {

// Positives of film are RGB, so a PNM the tool names itself is a .ppm.
constexpr std::array<FileFormat, 5> kFormats = {{
    {FileType::Tiff, "tiff", "tiff", "image/tiff", "TIFF", {"tif", ""}},
    {FileType::Png, "png", "png", "image/png", "PNG", {"", ""}},
    {FileType::Pnm, "pnm", "ppm", "image/x-portable-anymap", "PNM", {"pgm", "ppm"}},
    {FileType::Jpeg, "jpeg", "jpeg", "image/jpeg", "JPEG", {"jpg", ""}},
    {FileType::Pdf, "pdf", "pdf", "application/pdf", "PDF", {"", ""}},
}};

std::string Lower(std::string_view text) {
    std::string out(text);
    // Each character is passed to tolower as an unsigned char, since a negative char value would
    // be outside its allowed range.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::span<const FileFormat> FileFormats() { return kFormats; }

const FileFormat& FormatOf(FileType type) {
    for (const FileFormat& f : kFormats)
        if (f.type == type) return f;
    // A type missing from the table falls back to the first row, TIFF.
    return kFormats[0];
}

std::optional<FileType> FileTypeFromFormat(std::string_view format) {
    const std::string wanted = Lower(format);
    // An empty request is refused here, before the loop, where an unused alias slot would compare
    // equal to it.
    if (wanted.empty()) return std::nullopt;
    for (const FileFormat& f : kFormats)
        if (wanted == f.name || wanted == f.aliases[0] || wanted == f.aliases[1]) return f.type;
    return std::nullopt;
}

std::optional<FileType> FileTypeFromName(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory name. For example, "scans.v2/out" names
    // no format, while "a/b.TIF" gives "TIF", which matches the "tif" alias of TIFF.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    return FileTypeFromFormat(std::string_view(path).substr(dot + 1));
}

FileType FileTypeOfName(const std::string& path) {
    const std::optional<FileType> type = FileTypeFromName(path);
    if (!type) throw ToolError("cannot tell the format of " + path + " (use .tiff)", 2);
    return *type;
}

std::optional<FileType> FileTypeFromMime(std::string_view mime) {
    for (const FileFormat& f : kFormats)
        if (mime == f.mime) return f.type;
    return std::nullopt;
}

}  // namespace zrt::imageio
