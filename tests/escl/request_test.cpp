// The front door's reader and the request policy on their own: heads that
// smuggle, break a limit or speak another protocol are refused with the
// status that says so; chunked bodies decode the same however they arrive;
// names and origins are judged as the policy says.
#include <gtest/gtest.h>

#include "escl/request_head.h"
#include "escl/request_policy.h"

namespace escl {
namespace {

constexpr HeadLimits kLimits{};

// Runs ParseRequestHead into a local head and checks its contract: status 0 comes with an empty
// reason, and any refusal comes with a reason. The parsed head is copied out only when the caller
// asks for it.
int Parse(const std::string& head, RequestHead* out = nullptr) {
    RequestHead parsed;
    std::string why;
    const int status = ParseRequestHead(head, kLimits, parsed, why);
    EXPECT_EQ(status == 0, why.empty()) << head;
    if (out) *out = parsed;
    return status;
}

// Each case pairs a head with the status it must yield. Heads that two readers could frame
// differently (length and chunks, two lengths, folding, a space before the colon, a NUL) get 400.
// Limits get 413 or 431, unknown encodings 501, other versions 505, and unknown expectations 417.
TEST(RequestHead, RefusesWhatCouldBeSmuggledOrIsTooLarge) {
    // Left without the closing blank line, so each case can append fields and then "\r\n".
    const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n";
    const struct {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        {"a plain request", get + "\r\n", 0},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", 0},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 0},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"length and chunks at once", get + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"two different lengths", get + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"a signed length", get + "Content-Length: +5\r\n\r\n", 400},
        {"a length past the body limit", get + "Content-Length: 1048577\r\n\r\n", 413},
        {"a length just within it", get + "Content-Length: 1048576\r\n\r\n", 0},
        {"another transfer encoding", get + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"a folded line", get + "X-A: 1\r\n  continued\r\n\r\n", 400},
        {"a space before the colon", get + "X-A : 1\r\n\r\n", 400},
        {"another protocol version", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        {"no version", "GET /\r\n\r\n", 400},
        {"a nul in a field", get + std::string("X-A: 1\0 2\r\n\r\n", 13), 400},
        {"an expectation other than 100-continue", get + "Expect: 200-ok\r\n\r\n", 417},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.head), c.status) << c.what;
    // The request line plus Host plus 99 fields gives 101 lines, one past the limit, which yields
    // 431.
    std::string many = get;
    for (int i = 0; i < 99; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
    EXPECT_EQ(Parse(many + "\r\n"), 431) << "101 lines";
}

// Feeds growing prefixes of one head through a single HeadScan, as a connection reading one byte
// at a time would. FindHeadEnd returns 0 until the blank line arrives, and then the offset just
// past it.
TEST(RequestHead, ItsEndIsFoundWithinTheLimitsHoweverItArrives) {
    const std::string head = "\r\nPOST /eSCL/ScanJobs HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
    HeadScan scan;
    int status = 0;
    size_t end = 0;
    // The loop stops at the first nonzero end.
    for (size_t n = 1; n <= head.size() && !end; ++n)
        end = FindHeadEnd(std::string_view(head).substr(0, n), kLimits, scan, status);
    // The leading empty line is tolerated, and the end is counted from the start of the buffer, so
    // it equals the full size.
    EXPECT_EQ(end, head.size());
    RequestHead parsed;
    EXPECT_EQ(Parse(head, &parsed), 0);
    EXPECT_EQ(parsed.body, BodyKind::Chunked);

    // A fresh scan on the whole buffer at once, returning the end and the status together.
    const auto endOf = [](const std::string& bytes) {
        HeadScan s;
        int st = 0;
        const size_t e = FindHeadEnd(bytes, kLimits, s, st);
        return std::make_pair(e, st);
    };
    std::string lines = "GET / HTTP/1.1\r\n";
    // The request line plus 100 fields makes 101 lines with no terminator yet. The line limit is
    // applied while scanning, not only once the head is complete.
    for (int i = 0; i < 100; ++i) lines += "X: 1\r\n";
    EXPECT_EQ(endOf(lines), std::make_pair(size_t(0), 431)) << "101 lines, not yet ended";
    // 70005 bytes without any line end exceed the 65536-byte head limit before an end could
    // appear.
    EXPECT_EQ(endOf("GET /" + std::string(70000, 'a')), std::make_pair(size_t(0), 431)) << "64 KiB without an end";
    // End 0 with status 0 means the caller should wait for more bytes.
    EXPECT_EQ(endOf("GET / HTTP/1.1\r\nX: 1\r\n"), std::make_pair(size_t(0), 0)) << "still arriving";
}

TEST(ChunkedBody, DecodesAlikeInAnyPiecesAndStopsAtItsLimit) {
    // Chunks of 5 and 7 bytes (0x5 and 0x7) make the 12 bytes "hello, world". The ";name=value"
    // extension and the trailer are skipped, and "NEXT" belongs to the following request.
    const std::string body = "5;name=value\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: 1\r\n\r\nNEXT";
    ChunkedDecoder whole(1 << 20);
    size_t used = 0;
    ASSERT_EQ(whole.feed(body, used), ChunkedDecoder::Result::Done);
    EXPECT_EQ(whole.body(), "hello, world");
    EXPECT_EQ(body.substr(used), "NEXT");  // the next request's bytes are left alone
    // The same bytes fed one at a time must produce the same body. The loop stops at the first
    // result other than NeedMore.
    ChunkedDecoder bytewise(1 << 20);
    ChunkedDecoder::Result result = ChunkedDecoder::Result::NeedMore;
    for (size_t i = 0; i < body.size() && result == ChunkedDecoder::Result::NeedMore; ++i)
        result = bytewise.feed(std::string_view(body).substr(i, 1), used);
    EXPECT_EQ(result, ChunkedDecoder::Result::Done);
    EXPECT_EQ(bytewise.body(), "hello, world");

    // Each case uses a fresh decoder limited to 1048576 bytes. 0x100001 is 1048577, so it is
    // refused before any data arrives. 0x80000 plus 0x80001 is 524288 plus 524289, which is
    // 1048577. The 19 hex digits need 76 bits. 2000 zeros without a line end exceed the size
    // line's own cap.
    const struct {
        const char* what;
        std::string bytes;
        ChunkedDecoder::Result result;
    } cases[] = {
        {"a chunk larger than the limit, refused from its size line", "100001\r\n", ChunkedDecoder::Result::TooLarge},
        {"small chunks adding up past the limit", "80000\r\n" + std::string(0x80000, 'a') + "\r\n80001\r\n",
         ChunkedDecoder::Result::TooLarge},
        {"a size that is no number", "zz\r\n", ChunkedDecoder::Result::Malformed},
        {"a size that overflows", "fffffffffffffffffff\r\n", ChunkedDecoder::Result::Malformed},
        {"data longer than its size", "2\r\nabc\r\n", ChunkedDecoder::Result::Malformed},
        {"an endless size line", std::string(2000, '0'), ChunkedDecoder::Result::Malformed},
    };
    for (const auto& c : cases) {
        ChunkedDecoder decoder(1 << 20);
        EXPECT_EQ(decoder.feed(c.bytes, used), c.result) << c.what;
        // Even on refusal, the body kept so far never passes the limit.
        EXPECT_LE(decoder.body().size(), size_t(1) << 20) << c.what;
    }
}

TEST(RequestPolicy, JudgesNamesOriginsMethodsAndTypes) {
    // The device's own name and one allowed name. The cases show that "localhost" and IP literals
    // are also accepted.
    const HostPolicy hosts{"Scanner-Pi", {"scan.example.org"}};
    // Builds a bare HTTP/1.1 head from a method, a target and fields, and returns only the
    // policy's status.
    const auto judge = [&](const std::string& method, const std::string& target,
                           std::vector<std::pair<std::string, std::string>> fields) {
        RequestHead head;
        head.method = method;
        head.target = target;
        head.version = "HTTP/1.1";
        head.fields = std::move(fields);
        return JudgeRequest(head, hosts).status;
    };
    const std::string job = "/eSCL/ScanJobs/01234567-89ab-4cde-8f01-23456789abcd";
    const struct {
        const char* what;
        int status;
        int expected;
    } cases[] = {
        {"an IPv4 literal", judge("GET", "/", {{"Host", "192.168.1.20:8090"}}), 0},
        {"an IPv6 literal", judge("GET", "/", {{"Host", "[fe80::1]:8090"}}), 0},
        {"an IPv6 literal unbracketed", judge("GET", "/", {{"Host", "fe80::1"}}), 421},
        {"the host name in any case", judge("GET", "/", {{"Host", "scanner-pi"}}), 0},
        {"the host name on mDNS", judge("GET", "/", {{"Host", "Scanner-Pi.local.:8090"}}), 0},
        {"an allowed name", judge("GET", "/", {{"Host", "SCAN.example.org"}}), 0},
        {"a name ending in an allowed one", judge("GET", "/", {{"Host", "evil-scan.example.org"}}), 421},
        {"a name ending in the host name", judge("GET", "/", {{"Host", "scanner-pi.attacker.test"}}), 421},
        {"a port that is no number", judge("GET", "/", {{"Host", "localhost:http"}}), 421},
        {"HEAD on a page", judge("HEAD", job + "/NextDocument", {{"Host", "localhost"}}), 405},
        {"HEAD on the status", judge("HEAD", "/eSCL/ScannerStatus", {{"Host", "localhost"}}), 0},
        {"a job in XML",
         judge("POST", "/eSCL/ScanJobs", {{"Host", "localhost"}, {"Content-Type", "text/xml; charset=utf-8"}}), 0},
        {"a job in application/xml",
         judge("POST", "/eSCL/ScanJobs", {{"Host", "localhost"}, {"Content-Type", "Application/XML"}}), 0},
        {"a job without a type", judge("POST", "/eSCL/ScanJobs", {{"Host", "localhost"}}), 415},
        {"a job as text/plain",
         judge("POST", "/eSCL/ScanJobs", {{"Host", "localhost"}, {"Content-Type", "text/plain"}}), 415},
        {"a job from the server's own page",
         judge("POST", "/eSCL/ScanJobs",
               {{"Host", "localhost:8090"}, {"Origin", "http://localhost:8090"}, {"Content-Type", "text/xml"}}),
         0},
        {"a job from another site",
         judge("POST", "/eSCL/ScanJobs",
               {{"Host", "localhost:8090"}, {"Origin", "http://evil.test"}, {"Content-Type", "text/xml"}}),
         403},
        {"a delete from the same site on another port",
         judge("DELETE", job, {{"Host", "localhost:8090"}, {"Sec-Fetch-Site", "same-site"}}), 403},
        {"a delete typed into the address bar",
         judge("DELETE", job, {{"Host", "localhost"}, {"Sec-Fetch-Site", "none"}}), 0},
        {"a read from another site",
         judge("GET", "/eSCL/ScannerStatus", {{"Host", "localhost"}, {"Origin", "http://evil.test"}}), 0},
    };
    // The statuses were computed when the array was built, so this loop only compares them.
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

}  // namespace
}  // namespace escl
