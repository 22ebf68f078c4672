/*
 * Checks whether a file type can hold a sample layout with the chosen compression, and turns what
 * a write sink recorded into one error message.
 */
#include "imageio/image_writer.h"

#include <cerrno>
#include <cstring>

#include "imageio/image_writers.h"

namespace zrt::imageio {

// Checks run in order and the first failure is reported, so a 16-bit four-sample JPEG names the
// bit depth, not the extra sample. Two or four samples per pixel mean one beyond grey or RGB.
std::string Unsupported(FileType type, const ImageFormat& format, const WriteOptions& options) {
    const bool extra = format.samplesPerPixel == 2 || format.samplesPerPixel == 4;
    if (type == FileType::Jpeg && format.bitsPerSample != 8)
        return "JPEG holds 8-bit samples only (use --mode gray8 or color24, or TIFF, PNG or PDF)";
    if ((type == FileType::Jpeg || type == FileType::Pnm || type == FileType::Pdf) && extra)
        return FileTypeName(type) + " holds grey or RGB samples only (use TIFF for RGBI)";
    if (format.bitsPerSample == 1 && (type == FileType::Jpeg || format.samplesPerPixel != 1))
        return "line art goes to TIFF, PNG, PNM or PDF";
    if (options.compress == "g4" && (type != FileType::Tiff || format.bitsPerSample != 1))
        return "--compress g4 is fax coding for line art: use --mode lineart and TIFF";
    if (options.compress != "none" && type != FileType::Tiff &&
        !(type == FileType::Pdf && options.compress == "deflate"))
        return "--compress " + options.compress + " applies to TIFF (and deflate to PDF)";
    return "";
}

// The system's errno wins over the library's message; with neither, EIO's text is reported so the
// message is never bare.
std::string WriteSink::failure() const {
    if (writeErrno) return std::string("write error: ") + std::strerror(writeErrno);
    if (!libraryMessage.empty()) return "write error: " + libraryMessage;
    return std::string("write error: ") + std::strerror(EIO);
}

}  // namespace zrt::imageio
