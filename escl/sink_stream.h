// A stdio stream whose bytes go to a function: the image writers write to a
// FILE*, and a page streams to its client through one of these.
#pragma once

#include <cstdio>
#include <functional>

namespace escl {

class SinkStream {
public:
    using Write = std::function<bool(const char* data, size_t size)>;
    explicit SinkStream(Write write);
    ~SinkStream();
    SinkStream(const SinkStream&) = delete;
    SinkStream& operator=(const SinkStream&) = delete;

    std::FILE* file() const { return file_; }
    // True once a write failed: the reader is gone.
    bool broken() const { return broken_; }
    bool flush();

private:
    static ssize_t writeCookie(void* cookie, const char* data, size_t size);
    Write write_;
    std::FILE* file_ = nullptr;
    bool broken_ = false;
};

}  // namespace escl
