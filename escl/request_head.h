// An HTTP/1.1 request as the server's front door reads it, before any
// handler sees it: the head parsed within fixed limits, and a chunked body
// decoded within the body limit. A request that breaks a limit is refused
// with the status the parser returns, and never read further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace escl {

struct HeadLimits {
    size_t maxHeadBytes = 64 * 1024;  // request line and header lines together
    size_t maxLines = 100;            // request line included
    size_t maxBodyBytes = 1 << 20;    // after decoding, whatever the transfer encoding
};

enum class BodyKind { None, Length, Chunked };

struct RequestHead {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> fields;  // in order, names as sent
    BodyKind body = BodyKind::None;
    uint64_t contentLength = 0;
    bool expectContinue = false;

    // The first field of that name (case-insensitive); "" when absent.
    std::string field(std::string_view name) const;
    bool has(std::string_view name) const;
};

// How far FindHeadEnd has looked: it resumes there as more bytes arrive, so
// a head sent a byte at a time costs no more to find than one sent at once.
struct HeadScan {
    size_t lineStart = 0, lines = 0;
    bool seenRequestLine = false;
};

// Where the head of `bytes` ends (just past its empty line), 0 while it has
// not ended yet. `status` turns 431 once the bytes seen break a limit
// without the head having ended.
size_t FindHeadEnd(std::string_view bytes, const HeadLimits& limits, HeadScan& scan, int& status);

// Parses a whole head (up to and including its empty line). Returns 0 when
// it may be served, else the status to refuse it with (400, 413, 431, 501,
// 505) and `why` in words.
int ParseRequestHead(std::string_view head, const HeadLimits& limits, RequestHead& out, std::string& why);

// A chunked body decoded as its bytes arrive.
class ChunkedDecoder {
public:
    explicit ChunkedDecoder(size_t maxBodyBytes) : max_(maxBodyBytes) {}
    enum class Result { NeedMore, Done, Malformed, TooLarge };
    // Consumes what it can of `bytes`; `used` tells how much. After Done,
    // the bytes past `used` belong to the next request.
    Result feed(std::string_view bytes, size_t& used);
    const std::string& body() const { return body_; }

private:
    enum class State { Size, Data, DataEnd, Trailer };
    size_t max_;
    State state_ = State::Size;
    std::string line_;  // the size line or trailer line read so far
    uint64_t left_ = 0;
    size_t trailerLines_ = 0;
    std::string body_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace escl
