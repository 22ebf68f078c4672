// What every written image says about itself beyond its pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrt::imageio {

struct ImageMetadata {
    std::string make;      // scanner vendor
    std::string model;     // scanner model
    std::string software;  // "zrtscan 1.0.9"
    std::string dateTime;  // "YYYY:MM:DD HH:MM:SS", local time of the scan
    std::string pdfDate;   // "D:YYYYMMDDHHMMSS", the same moment
};

// The metadata of a scan started now on the scanner with this vendor and model.
ImageMetadata MetadataNow(const std::string& make, const std::string& model);

// A little-endian TIFF structure with one directory holding Make, Model,
// XResolution, YResolution, ResolutionUnit (inch), Software and DateTime:
// the body of a JPEG's Exif segment and of a PNG's eXIf chunk.
std::vector<uint8_t> ExifBlock(const ImageMetadata& metadata, uint32_t dpi);

}  // namespace zrt::imageio
