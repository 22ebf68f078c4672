// The document and photo options of `scan` (--ocr, --crop, --size,
// --threshold) and the `photos` subcommand.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

#include "tools/zrtscan/commands.h"

namespace zrtscan {

void AddDocumentOptions(CLI::App& scan, ScanOptions& options);
void AddPhotosCommand(CLI::App& app, GlobalOptions& global, std::function<int()>& run);

}  // namespace zrtscan
