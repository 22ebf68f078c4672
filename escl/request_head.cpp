/*
 * Reads HTTP request heads in two steps. FindHeadEnd scans the bytes as they arrive, resuming
 * where the HeadScan left off, to find the empty line that ends the head. ParseRequestHead then
 * splits that head into the request line and fields and checks the headers that frame the body,
 * returning 0 or a status to refuse with. A chunked body goes through ChunkedDecoder, a state
 * machine fed bytes as they come. It accumulates the decoded body within its limit and reports how
 * many bytes it used, so what follows belongs to the next request.
 */
#include "escl/request_head.h"

#include <algorithm>
#include <cctype>

namespace escl {

namespace {

// Field names are tokens; anything else in a name is a request to refuse.
bool TokenChar(unsigned char c) {
    // Letters, digits and these punctuation marks are the characters a method or field name may
    // hold.
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Strips spaces and tabs from both ends, and also a trailing CR.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool ParseDecimal(std::string_view s, uint64_t& value) {
    // At most 18 digits, so value * 10 + 9 stays below 10^19 and cannot overflow uint64_t. Empty
    // text and any non-digit, including a sign, are rejected.
    if (s.empty() || s.size() > 18) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Sets why and returns the status, so each refusal is a single return statement.
int Refuse(int status, std::string& why, const char* text) {
    why = text;
    return status;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Compares sizes first, then byte by byte through tolower on unsigned char, so bytes above 127
    // do not become negative arguments.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string RequestHead::field(std::string_view name) const {
    // Returns the first matching field; later duplicates are not seen here.
    for (const auto& [n, v] : fields)
        if (EqualsIgnoreCase(n, name)) return v;
    return "";
}

bool RequestHead::has(std::string_view name) const {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return EqualsIgnoreCase(f.first, name); });
}

size_t FindHeadEnd(std::string_view bytes, const HeadLimits& limits, HeadScan& scan, int& status) {
    status = 0;
    // Each pass looks for the next newline from lineStart, so bytes already scanned on an earlier
    // call are not read again.
    for (size_t nl = bytes.find('\n', scan.lineStart); nl != std::string_view::npos;
         nl = bytes.find('\n', scan.lineStart)) {
        const std::string_view line = bytes.substr(scan.lineStart, nl - scan.lineStart);
        scan.lineStart = nl + 1;
        // Once a line ends past maxHeadBytes, the buffer is necessarily larger than the limit, so
        // the check after the loop reports 431.
        if (scan.lineStart > limits.maxHeadBytes) break;
        // Empty lines before the request line are allowed, and skipped.
        if (line.empty() || line == "\r") {
            // Returns the offset just past the empty line: for "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
            // that is the whole length. A real end is never 0, so 0 can mean "not yet".
            if (scan.seenRequestLine) return scan.lineStart;
            continue;
        }
        scan.seenRequestLine = true;
        // Only non-empty lines count toward maxLines.
        if (++scan.lines > limits.maxLines) {
            status = 431;
            return 0;
        }
    }
    // This also catches a single line with no newline yet that has grown past the limit.
    if (bytes.size() > limits.maxHeadBytes) status = 431;
    return 0;
}

int ParseRequestHead(std::string_view head, const HeadLimits& limits, RequestHead& out, std::string& why) {
    // Resets out so that nothing from a previous parse survives an early refusal.
    out = RequestHead{};
    while (head.substr(0, 1) == "\n" || head.substr(0, 2) == "\r\n") head.remove_prefix(head[0] == '\r' ? 2 : 1);
    // Empty leading lines have been stripped first, as FindHeadEnd skips them, so they do not
    // count toward the size.
    if (head.size() > limits.maxHeadBytes) return Refuse(431, why, "the request head is too large");
    size_t start = 0, lines = 0;
    bool first = true;
    while (start < head.size()) {
        const size_t nl = head.find('\n', start);
        // The head must include its terminating empty line; one cut short is refused.
        if (nl == std::string_view::npos) return Refuse(400, why, "the request head does not end");
        std::string_view line = head.substr(start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        if (++lines > limits.maxLines) return Refuse(431, why, "the request head has too many lines");
        // After the line's final CR is removed, any CR left is a bare CR inside the line and is
        // refused, like a NUL.
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            return Refuse(400, why, "a control character in the request head");
        if (first) {
            first = false;
            // The target lies between the first and last space. One space gives a == b and is
            // refused. "GET /a b HTTP/1.1" yields the target "/a b", which the space check below
            // refuses.
            const size_t a = line.find(' '), b = line.rfind(' ');
            if (a == std::string_view::npos || a == b) return Refuse(400, why, "a malformed request line");
            out.method = line.substr(0, a);
            out.target = line.substr(a + 1, b - a - 1);
            out.version = line.substr(b + 1);
            if (out.method.empty() || !std::all_of(out.method.begin(), out.method.end(),
                                                   [](char c) { return TokenChar(static_cast<unsigned char>(c)); }))
                return Refuse(400, why, "a malformed method");
            if (out.target.empty() || out.target.find(' ') != std::string::npos)
                return Refuse(400, why, "a malformed request target");
            // "FTP/1.0" is 400, not HTTP at all; "HTTP/2" is HTTP but another version, so it gets
            // 505.
            if (out.version.rfind("HTTP/", 0) != 0) return Refuse(400, why, "not an HTTP request");
            if (out.version != "HTTP/1.1" && out.version != "HTTP/1.0")
                return Refuse(505, why, "only HTTP/1.0 and HTTP/1.1 are spoken here");
            continue;
        }
        // A folded line continues a field: obsolete, and a way to smuggle.
        if (line.front() == ' ' || line.front() == '\t') return Refuse(400, why, "a folded header line");
        const size_t colon = line.find(':');
        // colon == 0 is a line such as ": x" with an empty name.
        if (colon == std::string_view::npos || colon == 0) return Refuse(400, why, "a header line without a name");
        const std::string_view name = line.substr(0, colon);
        // The token check also refuses "Host : x", whose name would end in a space.
        if (!std::all_of(name.begin(), name.end(), [](char c) { return TokenChar(static_cast<unsigned char>(c)); }))
            return Refuse(400, why, "a malformed header name");
        // Names are kept as sent; values lose surrounding blanks.
        out.fields.emplace_back(std::string(name), std::string(Trim(line.substr(colon + 1))));
    }
    // Still true only when the stripped head was nothing but its empty line.
    if (first) return Refuse(400, why, "an empty request");
    if (out.version == "HTTP/1.1" && !out.has("Host")) return Refuse(400, why, "an HTTP/1.1 request without Host");

    size_t lengths = 0, encodings = 0;
    for (const auto& [name, value] : out.fields) {
        if (EqualsIgnoreCase(name, "Content-Length")) {
            uint64_t length = 0;
            if (!ParseDecimal(value, length)) return Refuse(400, why, "a malformed Content-Length");
            // The post-increment skips the comparison for the first Content-Length. Repeats are
            // accepted only when they carry the same value.
            if (lengths++ && length != out.contentLength) return Refuse(400, why, "two different Content-Lengths");
            out.contentLength = length;
        } else if (EqualsIgnoreCase(name, "Transfer-Encoding")) {
            ++encodings;
            // Any other value, "gzip, chunked" included, is 501.
            if (!EqualsIgnoreCase(value, "chunked")) return Refuse(501, why, "only the chunked transfer encoding");
        } else if (EqualsIgnoreCase(name, "Expect")) {
            if (!EqualsIgnoreCase(value, "100-continue")) return Refuse(417, why, "only Expect: 100-continue");
            out.expectContinue = true;
        }
    }
    // Both at once is how requests are smuggled past a proxy: refuse.
    if (lengths && encodings) return Refuse(400, why, "both Content-Length and Transfer-Encoding");
    if (encodings > 1) return Refuse(400, why, "Transfer-Encoding given twice");
    if (encodings) {
        out.body = BodyKind::Chunked;
    } else if (lengths && out.contentLength > 0) {
        // A Content-Length of 0 leaves body as None. A chunked body's size is limited later, by
        // the decoder.
        if (out.contentLength > limits.maxBodyBytes) return Refuse(413, why, "the request body is too large");
        out.body = BodyKind::Length;
    }
    return 0;
}

ChunkedDecoder::Result ChunkedDecoder::feed(std::string_view bytes, size_t& used) {
    // A size or trailer line longer than this is no honest chunked body.
    constexpr size_t kMaxLine = 1024;
    constexpr size_t kMaxTrailerLines = 32;
    used = 0;
    while (used < bytes.size()) {
        if (state_ == State::Data) {
            // Takes what is left of the chunk or of the buffer, whichever is smaller; a chunk can
            // span many feed calls.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, bytes.size() - used));
            body_.append(bytes.substr(used, take));
            used += take;
            left_ -= take;
            // The data must be followed by an empty line, checked in DataEnd.
            if (left_ == 0) state_ = State::DataEnd;
            continue;
        }
        const char c = bytes[used++];
        if (c != '\n') {
            // Only size, DataEnd and trailer lines are collected in line_; chunk data never is.
            if (line_.size() >= kMaxLine) return Result::Malformed;
            line_ += c;
            continue;
        }
        std::string_view line = line_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        switch (state_) {
        case State::Size: {
            // Chunk extensions after ';' are allowed and ignored.
            const std::string_view digits = Trim(line.substr(0, line.find(';')));
            // Up to 15 hex digits is 60 bits, so size cannot overflow.
            if (digits.empty() || digits.size() > 15) return Result::Malformed;
            uint64_t size = 0;
            for (char d : digits) {
                const int v =
                    std::isxdigit(static_cast<unsigned char>(d))
                        ? (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10))
                        : -1;
                if (v < 0) return Result::Malformed;
                size = size * 16 + static_cast<uint64_t>(v);
            }
            // The chunk must fit in what remains of max_. With max_ 1048576 and 1048000 decoded,
            // 576 bytes remain, so a chunk of 300 hex (768) is TooLarge. The min keeps the
            // subtraction from wrapping.
            if (size > max_ - std::min(max_, body_.size())) return Result::TooLarge;
            left_ = size;
            // A zero-size chunk ends the data; trailer lines follow.
            state_ = size == 0 ? State::Trailer : State::Data;
            break;
        }
        case State::DataEnd:
            if (!line.empty()) return Result::Malformed;
            state_ = State::Size;
            break;
        case State::Trailer:
            if (line.empty()) {
                line_.clear();
                // used stops just past this newline, so the caller's next request begins there.
                return Result::Done;
            }
            // Trailer lines are counted and discarded, never stored.
            if (++trailerLines_ > kMaxTrailerLines) return Result::Malformed;
            break;
        case State::Data: break;
        }
        line_.clear();
    }
    return Result::NeedMore;
}

}  // namespace escl
