/*
 * Maps each listed file format to a newly made writer, which the caller owns.
 */
#include "imageio/writer_factory.h"

#include "imageio/image_writers.h"

namespace zrt::imageio {

std::unique_ptr<ImageWriter> CreateImageWriter(FileType type) {
    switch (type) {
    case FileType::Tiff: return std::make_unique<TiffWriter>();
    case FileType::Png: return std::make_unique<PngWriter>();
    case FileType::Pnm: return std::make_unique<PnmWriter>();
    case FileType::Jpeg: return std::make_unique<JpegWriter>();
    case FileType::Pdf: return std::make_unique<PdfWriter>();
    }
    // A value that no case names falls through to here, so callers must test the result for null.
    return nullptr;
}

}  // namespace zrt::imageio
