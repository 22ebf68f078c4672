// The writer for each file format: the one place that knows every concrete
// writer, so that the interface in image_writer.h need not.
#pragma once

#include <memory>

#include "imageio/image_writer.h"

namespace zrt::imageio {

std::unique_ptr<ImageWriter> CreateImageWriter(FileType type);

}  // namespace zrt::imageio
