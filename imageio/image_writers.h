// The concrete writers behind CreateImageWriter.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "imageio/image_writer.h"
#include "imageio/jpeg_encoder.h"

typedef struct tiff TIFF;

namespace zrt::imageio {

// 1-bit rows are packed, most significant bit first, each row whole bytes.
inline size_t RowBytes(const ImageFormat& f) {
    return (static_cast<size_t>(f.width) * f.samplesPerPixel * f.bitsPerSample + 7) / 8;
}

// 1-bit rows with 1 for black, as PBM and fax-coded TIFF keep them.
inline const uint8_t* InvertedRow(const uint8_t* row, size_t bytes, std::vector<uint8_t>& scratch) {
    scratch.resize(bytes);
    for (size_t b = 0; b < bytes; ++b) scratch[b] = static_cast<uint8_t>(~row[b]);
    return scratch.data();
}

// PNG, PNM and PDF store 16-bit samples big-endian; the scanner delivers
// them little-endian. Returns `row` itself for 8-bit samples, else `scratch`.
inline const uint8_t* BigEndianRow(const uint8_t* row, const ImageFormat& f, std::vector<uint8_t>& scratch) {
    if (f.bitsPerSample != 16) return row;
    const size_t bytes = RowBytes(f);
    scratch.resize(bytes);
    for (size_t b = 0; b + 1 < bytes; b += 2) {
        scratch[b] = row[b + 1];
        scratch[b + 1] = row[b];
    }
    return scratch.data();
}

// The stream libtiff or libpng writes through, and why a write failed: the
// system's reason when the stream gave one, else the library's own
// message, kept rather than printed.
struct WriteSink {
    std::FILE* file = nullptr;
    int writeErrno = 0;
    std::string libraryMessage;
    std::string failure() const;  // "write error: " and the reason
};

// Strip-wise TIFF through libtiff, uncompressed or Deflate/LZW with the
// horizontal predictor.
class TiffWriter final : public ImageWriter {
public:
    ~TiffWriter() override;
    bool begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) override;
    bool writeRows(const uint8_t* data, uint32_t rows) override;
    bool finish() override;
    std::string error() const override { return error_; }

private:
    bool writeStrip();

    TIFF* tiff_ = nullptr;
    WriteSink sink_;
    ImageFormat format_;
    uint32_t row_ = 0;
    // Rows are gathered into whole strips: libtiff deflates a whole strip
    // with libdeflate, row by row with zlib at a third of the speed.
    uint32_t rowsPerStrip_ = 1;
    uint32_t stripRows_ = 0;
    std::vector<uint8_t> strip_;
    std::string error_;
};

class PngWriter final : public ImageWriter {
public:
    ~PngWriter() override;
    bool begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) override;
    bool writeRows(const uint8_t* data, uint32_t rows) override;
    bool finish() override;
    std::string error() const override { return error_; }

private:
    void release();
    WriteSink sink_;
    void* png_ = nullptr;
    void* info_ = nullptr;
    ImageFormat format_;
    uint32_t row_ = 0;
    std::vector<uint8_t> swapped_;
    std::vector<uint8_t> exif_;  // libpng keeps a pointer until the header is out
    std::string error_;
};

// Binary PGM/PPM with the metadata as header comments.
class PnmWriter final : public ImageWriter {
public:
    bool begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) override;
    bool writeRows(const uint8_t* data, uint32_t rows) override;
    bool finish() override;
    std::string error() const override { return error_; }

private:
    std::FILE* file_ = nullptr;
    ImageFormat format_;
    uint32_t row_ = 0;
    std::vector<uint8_t> swapped_;
    std::string error_;
};

// JFIF with Exif metadata and the ICC profile in APP segments.
class JpegWriter final : public ImageWriter {
public:
    bool begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) override;
    bool writeRows(const uint8_t* data, uint32_t rows) override;
    bool finish() override;
    std::string error() const override { return error_.empty() ? encoder_.error() : error_; }

private:
    JpegEncoder encoder_;
    std::FILE* file_ = nullptr;
    uint32_t row_ = 0, height_ = 0;
    std::string error_;
};

// PDF, one page per image, each page the size of the scanned area. The
// file is written front to back (each stream's length follows it as an
// object of its own), so it streams to a pipe as well as to a file.
class PdfWriter final : public ImageWriter {
public:
    ~PdfWriter() override;
    bool begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) override;
    bool writeRows(const uint8_t* data, uint32_t rows) override;
    bool nextPage(const ImageFormat& format) override;
    bool setPageText(const std::vector<TextWord>& words) override;
    bool finish() override;
    std::string error() const override { return error_; }

    struct Deflater;

private:
    bool startPage(const ImageFormat& format);
    bool endPage();
    bool put(const std::string& text);
    bool putBytes(const uint8_t* data, size_t bytes);
    uint32_t beginObject(uint32_t number = 0);
    uint32_t reserve();

    std::FILE* file_ = nullptr;
    WriteOptions options_;
    ImageFormat format_;
    uint64_t offset_ = 0;
    std::vector<uint64_t> objectOffsets_;  // by object number - 1
    std::vector<uint32_t> pages_;
    std::vector<TextWord> pageText_;
    uint32_t fontObject_ = 0;  // the text layer's font, written once with the first text
    uint32_t pagesObject_ = 0, imageLengthObject_ = 0;
    uint64_t streamStart_ = 0;
    uint32_t row_ = 0;
    bool pageOpen_ = false;
    bool dct_ = false;
    JpegEncoder jpeg_;
    Deflater* deflater_ = nullptr;
    std::vector<uint8_t> swapped_;
    std::string error_;
};

}  // namespace zrt::imageio
