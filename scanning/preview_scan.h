// The preview scan: a whole 48-bit image in memory, for the frame search
// and for showing the user what lies on the glass.
#pragma once

#include <cstdint>

#include "imageio/preview_image.h"
#include "scanning/scan_job.h"

namespace zrt::scanning {

// Film scans need 300 dpi or more: a coarser preview is scanned at this
// resolution and averaged down.
constexpr uint16_t kLeastFilmResolution = 300;

// A 48-bit preview of `request` in memory, at the resolution it asks for.
imageio::PreviewImage ScanPreviewImage(ScannerSession& session, const ScanRequest& request);

}  // namespace zrt::scanning
