/*
 * Maps format words and file extensions to a FileType, names each type, builds the matching
 * ImageWriter, and decides whether a sample layout and compression fit a type. Extension and
 * format lookups both lower-case their input and share the one table in FileTypeFromFormat, so
 * "PNG", "png" and "scan.Png" agree. Unsupported returns the first reason in a fixed order, or an
 * empty string when the combination can be written; the positive writer checks it before it calls
 * CreateImageWriter.
 */
#include "tools/zrtscan/image_writer.h"

#include <algorithm>
#include <cctype>

#include "tools/zrtscan/image_writers.h"

namespace zrtscan {

// Returns the text after the last dot, lower-cased, but only when that dot lies in the last path
// component: "dir.v2/scan" gives "" rather than "v2/scan", "a/b.TIF" gives "tif", and a trailing
// dot gives "".
static std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // The lambda takes unsigned char so that bytes above 127 never reach tolower as negative
    // values, which would be undefined.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::optional<FileType> FileTypeFromFormat(const std::string& format) {
    std::string f = format;
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
    if (f == "tif" || f == "tiff") return FileType::Tiff;
    if (f == "png") return FileType::Png;
    if (f == "pnm" || f == "pgm" || f == "ppm") return FileType::Pnm;
    if (f == "jpg" || f == "jpeg") return FileType::Jpeg;
    if (f == "pdf") return FileType::Pdf;
    return std::nullopt;
}

std::optional<FileType> FileTypeFromName(const std::string& path) {
    const std::string ext = LowerExtension(path);
    // A path with no extension is nullopt here and is never looked up as a format.
    return ext.empty() ? std::nullopt : FileTypeFromFormat(ext);
}

const char* FileTypeName(FileType type) {
    switch (type) {
    case FileType::Tiff: return "tiff";
    case FileType::Png: return "png";
    case FileType::Pnm: return "pnm";
    case FileType::Jpeg: return "jpeg";
    case FileType::Pdf: return "pdf";
    }
    // Reached only for a value outside the enumerators, since each listed case returns.
    return "?";
}

std::unique_ptr<ImageWriter> CreateImageWriter(FileType type) {
    switch (type) {
    case FileType::Tiff: return std::make_unique<TiffWriter>();
    case FileType::Png: return std::make_unique<PngWriter>();
    case FileType::Pnm: return std::make_unique<PnmWriter>();
    case FileType::Jpeg: return std::make_unique<JpegWriter>();
    case FileType::Pdf: return std::make_unique<PdfWriter>();
    }
    // Reached only for a value outside the enumerators; callers then hold a null writer.
    return nullptr;
}

std::string Unsupported(FileType type, const ImageFormat& format, const WriteOptions& options) {
    // Two or four samples a pixel mean an extra channel beside grey or RGB.
    const bool extra = format.samplesPerPixel == 2 || format.samplesPerPixel == 4;
    if (type == FileType::Jpeg && format.bitsPerSample != 8)
        return "JPEG holds 8-bit samples only (use --mode gray8 or color24, or TIFF, PNG or PDF)";
    if ((type == FileType::Jpeg || type == FileType::Pnm || type == FileType::Pdf) && extra)
        return std::string(FileTypeName(type)) + " holds grey or RGB samples only (use TIFF for RGBI)";
    // One-bit samples pass only with a single sample a pixel.
    if (format.bitsPerSample == 1 && (type == FileType::Jpeg || format.samplesPerPixel != 1))
        return "line art goes to TIFF, PNG, PNM or PDF";
    if (options.compress == "g4" && (type != FileType::Tiff || format.bitsPerSample != 1))
        return "--compress g4 is fax coding for line art: use --mode lineart and TIFF";
    // Any compression but "none" needs TIFF, with deflate also allowed for PDF: --compress deflate
    // passes for TIFF and PDF but fails for PNG.
    if (options.compress != "none" && type != FileType::Tiff &&
        !(type == FileType::Pdf && options.compress == "deflate"))
        return "--compress " + options.compress + " applies to TIFF (and deflate to PDF)";
    // Empty means the combination can be written.
    return "";
}

}  // namespace zrtscan
