#include "escl/sink_stream.h"

namespace escl {

namespace {
// The stream's buffer: each filled buffer becomes one chunk on the wire.
constexpr size_t kBufferBytes = 64 * 1024;
}  // namespace

SinkStream::SinkStream(Write write) : write_(std::move(write)) {
    cookie_io_functions_t functions{};
    functions.write = &SinkStream::writeCookie;
    file_ = fopencookie(this, "w", functions);
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
}

SinkStream::~SinkStream() {
    // What was not flushed belongs to a page that failed: it is dropped.
    broken_ = true;
    if (file_) std::fclose(file_);
}

bool SinkStream::flush() { return file_ && std::fflush(file_) == 0 && !broken_; }

ssize_t SinkStream::writeCookie(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<SinkStream*>(cookie);
    if (self->broken_ || !self->write_(data, size)) {
        self->broken_ = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

}  // namespace escl
