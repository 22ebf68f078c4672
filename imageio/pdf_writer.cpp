/*
 * Writes a PDF of scanned pages, each an image XObject compressed as JPEG through the shared
 * encoder or with zlib Deflate, with an optional invisible text layer. Objects get numbers when
 * reserved and record their byte offsets when begun, so the cross-reference table written at
 * finish can point at each one. Objects 1 to 3 (catalog, page tree, information) are reserved
 * first but written last. Each image's length is an indirect object written after its stream, once
 * the size is known. The calls run begin, writeRows, optionally setPageText, nextPage for each
 * further page, then finish.
 */
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "imageio/image_writers.h"
#include "imageio/pdf_text_layer.h"

namespace zrt::imageio {

// Streams a page's samples through zlib into the PDF, 64 KiB at a time.
struct PdfWriter::Deflater {
    z_stream z{};
    bool ready = false;
    // Each deflate call fills this buffer, and its used part goes to the file at once.
    std::vector<uint8_t> out = std::vector<uint8_t>(64 * 1024);
    // deflateEnd is called only after a successful deflateInit, which ready records.
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
};

namespace {

// A PDF literal string: backslash, parentheses and anything outside
// printable ASCII escaped.
std::string Literal(const std::string& text) {
    std::string out = "(";
    for (unsigned char c : text) {
        // For example "a(b)" becomes "(a\(b\))", and a byte 0xE9 becomes \351.
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

std::string Points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

PdfWriter::~PdfWriter() { delete deflater_; }

bool PdfWriter::put(const std::string& text) {
    return putBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool PdfWriter::putBytes(const uint8_t* data, size_t bytes) {
    // Once an error is recorded, every later write is refused, so the first reason is kept and
    // offset_ stops advancing.
    if (!error_.empty()) return false;
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        error_ = std::string("write error: ") + std::strerror(errno);
        return false;
    }
    // offset_ counts every byte written and supplies the xref positions and stream lengths.
    offset_ += bytes;
    return true;
}

uint32_t PdfWriter::reserve() {
    objectOffsets_.push_back(0);
    // Numbers start at 1: the n-th reserved object is number n, and its offset lives at index n -
    // 1.
    return static_cast<uint32_t>(objectOffsets_.size());
}

uint32_t PdfWriter::beginObject(uint32_t number) {
    // Zero asks for a new number; any other number was reserved earlier and is written now.
    if (number == 0) number = reserve();
    objectOffsets_[number - 1] = offset_;
    put(std::to_string(number) + " 0 obj\n");
    return number;
}

bool PdfWriter::begin(std::FILE* file, const ImageFormat& format, const WriteOptions& options) {
    file_ = file;
    options_ = options;
    // A binary comment after the header tells transfer programs the file is binary.
    put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    reserve();  // 1: catalog
    pagesObject_ = reserve();
    reserve();  // 3: document information
    return startPage(format);
}

bool PdfWriter::startPage(const ImageFormat& format) {
    format_ = format;
    row_ = 0;
    if (format.samplesPerPixel != 1 && format.samplesPerPixel != 3) {
        error_ = "PDF pages take grey or RGB samples";
        return false;
    }
    // JPEG for 8-bit pages unless lossless Deflate was asked for; 16-bit
    // samples have no JPEG form.
    dct_ = format.bitsPerSample == 8 && options_.compress != "deflate";
    pageText_.clear();
    std::string colourSpace = format.samplesPerPixel == 1 ? "/DeviceGray" : "/DeviceRGB";
    if (!options_.icc.empty()) {
        const uint32_t icc = beginObject();
        put("<< /N " + std::to_string(format.samplesPerPixel) + " /Alternate " + colourSpace + " /Length " +
            std::to_string(options_.icc.size()) + " >>\nstream\n");
        putBytes(options_.icc.data(), options_.icc.size());
        put("\nendstream\nendobj\n");
        // The profile is written as its own object ahead of the image, once for each page, and the
        // image's colour space refers to it.
        colourSpace = "[/ICCBased " + std::to_string(icc) + " 0 R]";
    }
    const uint32_t image = beginObject();
    // This length object is reserved here and written by endPage once the stream's size is known.
    imageLengthObject_ = reserve();
    put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(format.width) + " /Height " +
        std::to_string(format.height) + " /ColorSpace " + colourSpace + " /BitsPerComponent " +
        std::to_string(format.bitsPerSample) + " /Filter " + (dct_ ? "/DCTDecode" : "/FlateDecode") + " /Length " +
        std::to_string(imageLengthObject_) + " 0 R >>\nstream\n");
    // The stream data begins here, so endPage's length is offset_ minus this value.
    streamStart_ = offset_;
    pages_.push_back(image);  // replaced by the page object in endPage
    pageOpen_ = true;
    if (dct_) {
        // The encoder writes through putBytes, so its bytes count in offset_ and its failures land
        // in error_; the extra check catches a sink failure during begin.
        return jpeg_.begin(JpegSettingsFor(format, options_.quality), [this](const uint8_t* d, size_t n) {
            return putBytes(d, n);
        }) && error_.empty();
    }
    // Each page gets a fresh Deflater, because a deflate stream ends with its page.
    delete deflater_;
    deflater_ = new Deflater;
    if (deflateInit(&deflater_->z, 6) != Z_OK) {
        error_ = "zlib failed to start";
        return false;
    }
    deflater_->ready = true;
    return error_.empty();
}

bool PdfWriter::writeRows(const uint8_t* data, uint32_t rows) {
    // Rows are refused after endPage or after an earlier error.
    if (!pageOpen_ || !error_.empty()) return false;
    row_ += rows;
    if (dct_) {
        if (!jpeg_.writeRows(data, rows)) {
            if (error_.empty()) error_ = jpeg_.error();
            return false;
        }
        return true;
    }
    const size_t rowBytes = RowBytes(format_);
    z_stream& z = deflater_->z;
    for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* row = BigEndianRow(data + i * rowBytes, format_, swapped_);
        z.next_in = const_cast<Bytef*>(row);
        z.avail_in = static_cast<uInt>(rowBytes);
        // With Z_NO_FLUSH, zlib may hold data back and may need several calls to take one row; the
        // loop empties the buffer after each call until the row is consumed, and endPage's
        // Z_FINISH pushes out what is held.
        while (z.avail_in > 0) {
            z.next_out = deflater_->out.data();
            z.avail_out = static_cast<uInt>(deflater_->out.size());
            deflate(&z, Z_NO_FLUSH);
            if (!putBytes(deflater_->out.data(), deflater_->out.size() - z.avail_out)) return false;
        }
    }
    return true;
}

bool PdfWriter::endPage() {
    pageOpen_ = false;
    // pageOpen_ is cleared first, so a failed page takes no more rows and finish does not end it a
    // second time.
    if (row_ != format_.height) {
        if (error_.empty()) error_ = "image incomplete";
        return false;
    }
    if (dct_) {
        if (!jpeg_.finish() && error_.empty()) error_ = jpeg_.error();
    } else {
        z_stream& z = deflater_->z;
        int result = Z_OK;
        // Z_FINISH repeats until zlib reports the end of the stream, and each round empties the
        // buffer to the file.
        while (result != Z_STREAM_END && error_.empty()) {
            z.next_out = deflater_->out.data();
            z.avail_out = static_cast<uInt>(deflater_->out.size());
            result = deflate(&z, Z_FINISH);
            if (result == Z_STREAM_ERROR) error_ = "zlib failed";
            putBytes(deflater_->out.data(), deflater_->out.size() - z.avail_out);
        }
    }
    if (!error_.empty()) return false;
    // The length excludes the "\nendstream" written after the data.
    const uint64_t length = offset_ - streamStart_;
    put("\nendstream\nendobj\n");
    // This fills the object reserved in startPage.
    beginObject(imageLengthObject_);
    put(std::to_string(length) + "\nendobj\n");

    // The page is the scanned area at its resolution: pixels / dpi inches.
    const double width = format_.width * 72.0 / format_.dpi;
    const double height = format_.height * 72.0 / format_.dpi;
    // cm scales the image's unit square to the page: 2550 × 3300 px at 300 dpi becomes 612 × 792
    // points.
    std::string content = "q " + Points(width) + " 0 0 " + Points(height) + " 0 0 cm /Im0 Do Q\n";
    std::string fonts;
    if (!pageText_.empty()) {
        // The font objects are written once, with the first page that has text, and every later
        // page refers to the same fontObject_.
        if (fontObject_ == 0) {
            const TextLayerFont font = TextLayerFontObjects();
            const uint32_t unicode = beginObject();
            put("<< /Length " + std::to_string(font.toUnicode.size()) + " >>\nstream\n" + font.toUnicode +
                "endstream\nendobj\n");
            const uint32_t descriptor = beginObject();
            put(font.descriptor + "\nendobj\n");
            const uint32_t cidFont = beginObject();
            put(font.cidFont(descriptor) + "\nendobj\n");
            fontObject_ = beginObject();
            put(font.type0(cidFont, unicode) + "\nendobj\n");
        }
        content += TextLayerContent(pageText_, format_.dpi, format_.height, "/Ft0");
        fonts = " /Font << /Ft0 " + std::to_string(fontObject_) + " 0 R >>";
    }
    const uint32_t contents = beginObject();
    put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
    // pages_ has held the image's number since startPage; the entry now becomes the page object's
    // number, which finish lists among the kids.
    const uint32_t image = pages_.back();
    pages_.back() = beginObject();
    put("<< /Type /Page /Parent " + std::to_string(pagesObject_) + " 0 R /MediaBox [0 0 " + Points(width) + " " +
        Points(height) + "] /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >>" + fonts +
        " >> /Contents " + std::to_string(contents) + " 0 R >>\nendobj\n");
    return error_.empty();
}

// The next page starts only when endPage succeeds.
bool PdfWriter::nextPage(const ImageFormat& format) { return endPage() && startPage(format); }

bool PdfWriter::setPageText(const std::vector<TextWord>& words) {
    if (!pageOpen_) return false;
    // The words are copied and drawn at endPage; a second call before then replaces them.
    pageText_ = words;
    return true;
}

bool PdfWriter::finish() {
    if (!file_) return false;
    // A null file_ means begin never ran or finish already did; an open page is ended here.
    if (pageOpen_ && !endPage()) return false;
    std::string kids;
    for (uint32_t page : pages_) kids += std::to_string(page) + " 0 R ";
    beginObject(pagesObject_);
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>\nendobj\n");
    beginObject(1);
    put("<< /Type /Catalog /Pages " + std::to_string(pagesObject_) + " 0 R >>\nendobj\n");
    const ImageMetadata& m = options_.metadata;
    beginObject(3);
    put("<< /Producer " + Literal(m.software) + " /Creator " + Literal(m.make + " " + m.model) + " /Subject " +
        Literal(std::to_string(format_.dpi) + " dpi scan on " + m.make + " " + m.model) + " /CreationDate " +
        Literal(m.pdfDate) + " >>\nendobj\n");
    const uint64_t xref = offset_;
    // Entry 0 is the head of the free list, and each entry is exactly 20 bytes, ending in a space
    // and a newline.
    put("xref\n0 " + std::to_string(objectOffsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (uint64_t at : objectOffsets_) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
        put(entry);
    }
    put("trailer\n<< /Size " + std::to_string(objectOffsets_.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
    if (std::fflush(file_) != 0 && error_.empty()) error_ = std::string("write error: ") + std::strerror(errno);
    // Clearing file_ makes a second finish return false.
    file_ = nullptr;
    return error_.empty();
}

}  // namespace zrt::imageio
