// Writes a developed positive (RGB, linear light, 16 bits) in any format the
// tool writes: 16-bit linear with its profile where the format holds 16
// bits, else 8-bit sRGB.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "develop/image.h"
#include "imageio/image_writer.h"

namespace zrt::imageio {

// Writes the positive to `stream` with `bits` (8: sRGB, 16: linear) a
// sample; throws ToolError, its message after `context`. With `grey` the
// positive's channels are equal (black-and-white film) and the file holds
// one, with a grey profile.
void WritePositiveTo(const zrt::develop::Image16& rgb, std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits,
                     WriteOptions options, const std::string& context, bool grey = false);

// `options` carries the metadata and compression; the profile follows the depth.
nlohmann::json WritePositive(const zrt::develop::Image16& rgb, const std::string& path, FileType type, uint32_t dpi,
                             WriteOptions options, bool grey = false);

}  // namespace zrt::imageio
