// Writes a developed positive (RGB, linear light, 16 bits) in any format the
// tool writes: 16-bit linear with its profile where the format holds 16
// bits, else 8-bit sRGB. The development hands the positive over a band of
// rows at a time, and the rows go straight into the file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "develop/develop.h"
#include "tools/zrtscan/image_writer.h"

namespace zrtscan {

// The depth a positive is written with in `type`: 8 where the format holds
// only 8 bits (sRGB), else 16 (linear).
uint32_t PositiveBits(FileType type);

// Develops `scan` with `settings` into `stream`, `bits` (8: sRGB, 16:
// linear) a sample; throws ToolError, its message after `context`.
zrt::develop::DevelopResult DevelopInto(zrt::develop::ScanSource& scan, const zrt::develop::DevelopSettings& settings,
                                        std::FILE* stream, FileType type, uint32_t dpi, uint32_t bits,
                                        WriteOptions options, const std::string& context);

// The file's description for --json.
nlohmann::json PositiveJson(const std::string& path, const zrt::develop::DevelopResult& developed, uint32_t dpi,
                            uint32_t bits);

}  // namespace zrtscan
