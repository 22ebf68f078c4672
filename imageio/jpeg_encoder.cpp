/*
 * Wraps libjpeg compression so output goes to a caller's byte sink and errors return false with a
 * message instead of ending the process. begin sets up the state, the compressor and a 64 KiB
 * output buffer, then writes the header with optional Exif and ICC segments; writeRows feeds
 * scanlines and finish flushes the tail. Each of the three arms a setjmp that ErrorExit's longjmp
 * returns to. On an error, or at the end, release destroys the compressor and drops the state, and
 * later calls then return false.
 */
#include "imageio/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace zrt::imageio {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

// Everything libjpeg's callbacks reach through client_data; it is heap-allocated so its address
// stays fixed while libjpeg holds pointers into it.
struct JpegEncoder::State {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    jpeg_destination_mgr dest{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    ByteSink sink;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferSize);
    // Set once the sink refuses bytes; later buffers are dropped without calling the sink, and the
    // failure is reported by the next writeRows or finish.
    bool sinkFailed = false;
    size_t rowBytes = 0;
    // True only once jpeg_create_compress has run, so release never destroys a compressor that was
    // not created.
    bool created = false;
};

namespace {

JpegEncoder::State* StateOf(j_common_ptr cinfo) { return static_cast<JpegEncoder::State*>(cinfo->client_data); }

// libjpeg's own handler ends the process; this one returns to the caller.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    JpegEncoder::State* s = StateOf(cinfo);
    // The message is formatted into the state before the jump, so the caller can read it after
    // libjpeg's frames are abandoned.
    cinfo->err->format_message(cinfo, s->message);
    std::longjmp(s->jump, 1);
}

void OutputMessage(j_common_ptr) {}  // warnings are not the user's business

void InitDestination(j_compress_ptr cinfo) {
    JpegEncoder::State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    s->dest.next_output_byte = s->buffer.data();
    s->dest.free_in_buffer = s->buffer.size();
}

boolean EmptyBuffer(j_compress_ptr cinfo) {
    JpegEncoder::State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    // libjpeg asks for the whole buffer to go out, whatever free_in_buffer says.
    if (!s->sinkFailed && !s->sink(s->buffer.data(), s->buffer.size())) s->sinkFailed = true;
    // Resetting the pointer hands the whole buffer back; returning TRUE tells libjpeg the buffer
    // was emptied, even after a sink failure.
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    JpegEncoder::State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    // Only the filled part goes out: with 100 bytes still free of 65536, 65436 are sent.
    const size_t used = s->buffer.size() - s->dest.free_in_buffer;
    if (used && !s->sinkFailed && !s->sink(s->buffer.data(), used)) s->sinkFailed = true;
}

}  // namespace

JpegEncoder::JpegEncoder() = default;

JpegEncoder::~JpegEncoder() { release(); }

void JpegEncoder::release() {
    if (state_ && state_->created) jpeg_destroy_compress(&state_->cinfo);
    state_.reset();
}

bool JpegEncoder::begin(const JpegSettings& settings, ByteSink sink) {
    release();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.sink = std::move(sink);
    s.cinfo.err = jpeg_std_error(&s.jerr);
    s.jerr.error_exit = ErrorExit;
    s.jerr.output_message = OutputMessage;
    s.cinfo.client_data = &s;
    // setjmp returns 0 now and 1 when ErrorExit jumps back from any libjpeg call below, which then
    // ends begin here with false.
    if (setjmp(s.jump)) {
        error_ = s.message;
        release();
        return false;
    }
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    s.dest.init_destination = InitDestination;
    s.dest.empty_output_buffer = EmptyBuffer;
    s.dest.term_destination = TermDestination;
    s.cinfo.dest = &s.dest;
    s.cinfo.image_width = settings.width;
    s.cinfo.image_height = settings.height;
    s.cinfo.input_components = static_cast<int>(settings.components);
    s.cinfo.in_color_space = settings.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&s.cinfo);
    // TRUE limits the quantisation tables to baseline-compatible values.
    jpeg_set_quality(&s.cinfo, settings.quality, TRUE);
    s.cinfo.density_unit = 1;  // dots per inch
    s.cinfo.X_density = static_cast<UINT16>(settings.dpi);
    s.cinfo.Y_density = static_cast<UINT16>(settings.dpi);
    jpeg_start_compress(&s.cinfo, TRUE);
    if (!settings.exif.empty()) {
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), settings.exif.begin(), settings.exif.end());
        // A marker's 16-bit length field counts its own two bytes, so the payload may be at most
        // 65533 bytes; a larger Exif block is left out, not split.
        if (app1.size() <= 65533)
            jpeg_write_marker(&s.cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    // Written after the Exif segment; jpeg_write_icc_profile splits a large profile across several
    // APP2 markers.
    if (!settings.icc.empty())
        jpeg_write_icc_profile(&s.cinfo, settings.icc.data(), static_cast<unsigned>(settings.icc.size()));
    s.rowBytes = static_cast<size_t>(settings.width) * settings.components;
    return true;
}

bool JpegEncoder::writeRows(const uint8_t* data, uint32_t rows) {
    if (!state_) return false;
    State& s = *state_;
    if (setjmp(s.jump)) {
        error_ = s.message;
        release();
        return false;
    }
    for (uint32_t i = 0; i < rows; ++i) {
        // Rows lie back to back, rowBytes apart; the cast only meets libjpeg's non-const row type.
        JSAMPROW row = const_cast<JSAMPROW>(data + i * s.rowBytes);
        jpeg_write_scanlines(&s.cinfo, &row, 1);
    }
    if (s.sinkFailed) error_ = "write error";
    return !s.sinkFailed;
}

bool JpegEncoder::finish() {
    if (!state_) return false;
    State& s = *state_;
    if (setjmp(s.jump)) {
        error_ = s.message;
        release();
        return false;
    }
    // Finishing runs TermDestination, which sends the buffer's tail; a sink failure there shows in
    // sinkFailed just after.
    jpeg_finish_compress(&s.cinfo);
    const bool ok = !s.sinkFailed;
    if (!ok) error_ = "write error";
    release();
    return ok;
}

}  // namespace zrt::imageio
