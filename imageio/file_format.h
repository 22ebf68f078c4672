// The file formats the tool side writes, and every name one goes by: the
// command line's --format value and file-name ending, the network's MIME
// type, the web page's label. One table holds them all, so the command
// line, the server and the web page cannot disagree.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zrt::imageio {

enum class FileType { Tiff, Png, Pnm, Jpeg, Pdf };

struct FileFormat {
    FileType type;
    std::string_view name;        // --format value, "tiff"
    std::string_view extension;   // ending of a file the tool names itself, "tiff"
    std::string_view mime;        // "image/tiff"
    std::string_view label;       // what a person reads, "TIFF"
    std::string_view aliases[2];  // further --format values and endings read, e.g. "tif"
};

// Every format, one row each.
std::span<const FileFormat> FileFormats();

const FileFormat& FormatOf(FileType type);

// The type a --format value or file-name ending names (any case), or none.
std::optional<FileType> FileTypeFromFormat(std::string_view format);
// The type a file name asks for by its ending, or none.
std::optional<FileType> FileTypeFromName(const std::string& path);
// The same, or ToolError (exit code 2) saying the name tells no format.
FileType FileTypeOfName(const std::string& path);
// The type of a MIME type, or none.
std::optional<FileType> FileTypeFromMime(std::string_view mime);

inline std::string FileTypeName(FileType type) { return std::string(FormatOf(type).name); }

}  // namespace zrt::imageio
