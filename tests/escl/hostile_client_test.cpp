// The server against clients that attack it over loopback, each attack
// bounded in bytes, connections and time: floods that must not grow the
// server's memory, slow clients that must not starve the others, many
// clients at once, names and origins it must not answer to, and a second
// client address that must not see or take the first one's job.
#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "tests/escl/raw_http.h"
#include "tests/escl/serve_fixture.h"

namespace escl::test {
namespace {

using std::chrono::steady_clock;

// The process's peak resident size so far, in KiB.
long PeakResidentKiB() {
    // Reads the Linux status file for VmHWM, the peak resident size, which only ever rises; for a
    // line like "VmHWM:    5120 kB" strtol skips the spaces and returns 5120. It returns -1 when
    // the file or the line is missing.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Elapsed wall time as a fraction, so a 1.5 s wait compares correctly against limits such as 3 or
// 5.
double SecondsSince(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

class Hostile : public ::testing::Test {
protected:
    // With no limits given, the server runs with ServerLimits' defaults.
    void start(ServerLimits limits = {}) {
        served_ = std::make_unique<ServedScanner>("sim:film=none,noise=0.5", limits);
        ASSERT_TRUE(served_->bound);
    }
    uint16_t port() const { return served_->glass.port(); }
    // Each call opens a fresh connection from `from`, any address in 127/8. The server therefore
    // sees separate clients by address, which the per-address cap and job ownership tests depend
    // on. Request sends Connection: close, so the answer ends with the connection.
    std::string exchange(const std::string& request, const std::string& from = "127.0.0.1") {
        Connection c(port(), from);
        EXPECT_TRUE(c.connected()) << from;
        c.send(request);
        return c.response();
    }
    // Posts a small job from `from`; returns its path, "" when refused.
    std::string post(const std::string& from) {
        // A 300 x 150 region in three-hundredths of an inch at 150 dpi is a 150 x 75 pixel page,
        // which the ownership test checks later in ScanImageInfo.
        const std::string r = exchange(
            Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 150, Region(0, 0, 300, 150), "image/png")), from);
        if (StatusOf(r) != 201) return "";
        // Location is absolute, so the path is cut from its "/eSCL/" onward.
        const std::string location = Header(r, "Location");
        return location.substr(location.find("/eSCL/"));
    }
    std::unique_ptr<ServedScanner> served_;
};

// Sends `head`, then `unit` over and over up to `bytes` in all or until the
// server stops reading; returns the server's answer.
std::string Flood(uint16_t port, const std::string& head, const std::string& unit, size_t bytes) {
    // The 10 s socket time-out bounds each send and the final read. A server that stops reading
    // without closing ends the loop by a failed send instead of hanging.
    Connection c(port, "127.0.0.1", std::chrono::seconds(10));
    c.send(head);
    // Stops when `bytes` have gone or a send comes back short. For the chunked flood, each
    // 65545-byte unit makes about 4096 sends for 256 MiB.
    for (size_t sent = 0; sent < bytes && c.send(unit); sent += unit.size()) {}
    return c.response();
}

TEST_F(Hostile, FloodsAreRefusedAtTheirLimitWithoutGrowingTheServer) {
    start();
    // The head has no blank line yet: each flood adds its own ending field, or none at all.
    const std::string post = "POST /eSCL/ScanJobs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
    const std::string chunk = std::string("10000\r\n") + std::string(0x10000, 'x') + "\r\n";
    const std::string headerLine = "X-Flood: " + std::string(8000, 'h') + "\r\n";
    // Expected answers: 413 for a body over its limit, 431 for header fields over theirs, and 400
    // for a malformed chunk-size line.
    const struct {
        const char* what;
        std::string head, unit;
        int status;
    } floods[] = {
        {"a chunked body of 256 MiB", post + "Transfer-Encoding: chunked\r\n\r\n", chunk, 413},
        {"a body of 256 MiB by its length", post + "Content-Length: 268435456\r\n\r\n", chunk, 413},
        {"256 MiB of 8000-byte header lines", "GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: 127.0.0.1\r\n", headerLine,
         431},
        {"a thousand short header lines", "GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X: y\r\n", 431},
        {"a head without end", "GET /", std::string(4096, 'a'), 431},
        {"an endless chunk-size line", post + "Transfer-Encoding: chunked\r\n\r\n", std::string(4096, 'f'), 400},
    };
    const long before = PeakResidentKiB();
    for (const auto& f : floods) {
        const auto start = steady_clock::now();
        // Units under 64 bytes get 6000 bytes in all, so "X: y\r\n" at 6 bytes makes the thousand
        // lines. Every other unit floods up to 256 MiB.
        const size_t bytes = f.unit.size() < 64 ? 6000 : size_t(256) << 20;
        const std::string answer = Flood(port(), f.head, f.unit, bytes);
        EXPECT_EQ(StatusOf(answer), f.status) << f.what << ": " << answer.substr(0, 200);
        // Each flood must be cut off well inside the 10 s socket time-out, not merely outlast it.
        EXPECT_LT(SecondsSince(start), 5) << f.what;
    }
    // Because VmHWM is a high-water mark, this is the most the peak rose during the floods. It
    // must stay under 32 MiB while each flood offered up to 256 MiB.
    const long grown = PeakResidentKiB() - before;
    std::printf("server and client peak resident size grew by %ld KiB over the floods\n", grown);
    EXPECT_LE(grown, 32 * 1024);
    // After the floods, no job is held and an ordinary request is still answered.
    EXPECT_FALSE(served_->jobs.busy());
    EXPECT_EQ(StatusOf(exchange(Request("GET", "/eSCL/ScannerStatus"))), 200);
}

TEST_F(Hostile, SlowClientsAreCappedPerAddressAndDroppedAtTheHeadDeadline) {
    ServerLimits limits;
    // A 2 s head deadline keeps the test short.
    limits.connections.headSeconds = 2;
    start(limits);
    // 64 connections from one address, each sending a head a line at a time
    // and never finishing it.
    std::vector<Connection> slow;
    for (int i = 0; i < 64; ++i) {
        slow.emplace_back(port(), "127.0.0.1", std::chrono::seconds(5));
        // Only the request line is sent, never the blank line, so the head stays unfinished.
        slow.back().send("GET /eSCL/ScannerStatus HTTP/1.1\r\n");
    }
    At("a normal client among 64 slow ones");
    const auto asked = steady_clock::now();
    // The second address is not counted against the first address's cap.
    const std::string answer = exchange(Request("GET", "/eSCL/ScannerStatus"), "127.0.0.2");
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_LT(SecondsSince(asked), 3);
    std::printf("a normal client among 64 slow ones answered in %.3f s\n", SecondsSince(asked));

    // A line now and then does not put the deadline off: every slow
    // connection ends, with 503 at once beyond the cap (or a reset, when
    // its first line came before the refusal) or 408 at the deadline.
    At("trickling header lines on 64 slow connections");
    // -1 marks a connection still open. StatusOf gives 0 for an end with no status line, such as a
    // reset.
    std::vector<int> status(slow.size(), -1);
    size_t ended = 0;
    double last = 0;
    // The loop ends once every connection has ended, or after 6 s, whichever comes first.
    for (const auto trickle = steady_clock::now(); ended < slow.size() && SecondsSince(trickle) < 6;) {
        for (size_t i = 0; i < slow.size(); ++i) {
            if (status[i] >= 0) continue;
            // A zero time-out poll only checks readability. Readable means the server answered or
            // closed, so the whole response is read; otherwise another header line is sent.
            pollfd p{slow[i].fd(), POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) {
                status[i] = StatusOf(slow[i].response());
                last = SecondsSince(asked);
                ++ended;
            } else {
                slow[i].send("X-Slow: 1\r\n");
            }
        }
        // About ten lines a second reach each open connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ended, slow.size());
    // The last end must come by 3.5 s, which is headSeconds plus 1.5, showing the trickled lines
    // did not push the 2 s deadline back.
    EXPECT_LT(last, limits.connections.headSeconds + 1.5);
    // Exactly the connections admitted under the per-address cap run to the deadline and get 408.
    EXPECT_EQ(std::count(status.begin(), status.end(), 408), static_cast<long>(limits.connections.perAddress));
    // Every connection is accounted for by 408, 503, or 0.
    EXPECT_EQ(std::count(status.begin(), status.end(), 408) + std::count(status.begin(), status.end(), 503) +
                  std::count(status.begin(), status.end(), 0),
              static_cast<long>(slow.size()));
}

TEST_F(Hostile, ThreeHundredClientsAtOnceAreAllAnswered) {
    start();
    // From thirty addresses, ten connections each: all open before any is answered.
    std::vector<Connection> clients;
    for (int i = 0; i < 300; ++i) {
        clients.emplace_back(port(), "127.0.2." + std::to_string(i % 30 + 1), std::chrono::seconds(30));
        ASSERT_TRUE(clients.back().connected()) << i;
    }
    At("300 clients waiting for their answers");
    const auto start = steady_clock::now();
    // All requests are sent before any answer is read, so the server holds all 300 at once.
    for (Connection& c : clients) c.send(Request("GET", "/eSCL/ScannerStatus"));
    int answered = 0;
    for (Connection& c : clients) answered += StatusOf(c.response()) == 200;
    EXPECT_EQ(answered, 300);
    std::printf("300 clients answered in %.2f s\n", SecondsSince(start));
}

TEST_F(Hostile, RequestsFromOtherNamesAndOtherSitesChangeNothing) {
    ServerLimits limits;
    limits.hosts.allowedNames = {"scanner.example.org"};
    start(limits);
    const std::string settings = Settings("RGB24", 150, Region(0, 0, 300, 150), "image/png");
    // Inserts `field` right after the request line. For example, "GET / HTTP/1.1\r\nHost..."
    // becomes "GET / HTTP/1.1\r\nOrigin: x\r\nHost...".
    const auto withField = [&](const std::string& request, const std::string& field) {
        return request.substr(0, request.find("\r\n") + 2) + field + "\r\n" + request.substr(request.find("\r\n") + 2);
    };
    const auto withHost = [&](const std::string& request, const std::string& host) {
        std::string r = request;
        return r.replace(r.find("Host: 127.0.0.1"), 15, "Host: " + host);
    };
    // Expected answers: 421 for a name outside the allowed ones, 403 for a cross-site origin, 415
    // for a body type other than XML, and 404 for the form's GET. The mixed-case name with port 80
    // is expected to match the allowed name.
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a re-bound DNS name", withHost(Request("GET", "/eSCL/ScannerStatus"), "attacker.example.com"), 421},
        {"a re-bound name posting a job", withHost(Request("POST", "/eSCL/ScanJobs", settings), "evil.test:8090"), 421},
        {"a job from another site's page",
         withField(Request("POST", "/eSCL/ScanJobs", settings), "Origin: http://evil.test"), 403},
        {"a job from a page on another port",
         withField(Request("POST", "/eSCL/ScanJobs", settings), "Origin: http://127.0.0.1:1"), 403},
        {"a form from another site",
         withField(FormPost("mode=RGB24&resolution=75&format=image/jpeg"), "Sec-Fetch-Site: cross-site"), 403},
        {"a form from a sandboxed page",
         withField(FormPost("mode=RGB24&resolution=75&format=image/jpeg"), "Origin: null"), 403},
        {"a no-cors text/plain job", Request("POST", "/eSCL/ScanJobs", settings, "text/plain"), 415},
        {"a form-encoded job", Request("POST", "/eSCL/ScanJobs", settings, "application/x-www-form-urlencoded"), 415},
        {"the form's scan by GET", Request("GET", "/scan?mode=RGB24&resolution=75&format=image/jpeg"), 404},
        {"a name allowed on the command line",
         withHost(Request("GET", "/eSCL/ScannerStatus"), "Scanner.Example.org:80"), 200},
        {"an IPv6 literal", withHost(Request("GET", "/eSCL/ScannerStatus"), "[::1]:8090"), 200},
        {"localhost", withHost(Request("GET", "/eSCL/ScannerStatus"), "localhost"), 200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusOf(exchange(c.request)), c.status) << c.what;
        // No case, refused or answered, may leave a job behind.
        EXPECT_TRUE(served_->jobs.snapshot(0).empty()) << c.what;
    }
    // The server's own page, and a network client, may.
    const std::string own = exchange(
        withField(Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 150, Region(0, 0, 300, 150), "image/png")),
                  "Origin: http://127.0.0.1\r\nSec-Fetch-Site: same-origin"));
    // The server's own origin, declared same-origin, is let through to create a job.
    EXPECT_EQ(StatusOf(own), 201);
    const std::string location = Header(own, "Location");
    // Deleting this job and waiting for the scanner to free lets the next post be accepted.
    exchange(Request("DELETE", location.substr(location.find("/eSCL/"))));
    ASSERT_TRUE(WaitUntilFree(served_->jobs));
    // A client with no Origin header, as a network client would send, may also post.
    EXPECT_FALSE(post("127.0.0.1").empty());
}

TEST_F(Hostile, ASecondAddressCanNeitherSeeNorTakeTheFirstOnesJob) {
    start();
    const std::string job = post("127.0.0.1");
    ASSERT_FALSE(job.empty());
    // The job's id is the last segment of its path.
    const std::string id = job.substr(job.rfind('/') + 1);
    At("a second address at the first one's job");
    const std::string theirs = exchange(Request("GET", "/eSCL/ScannerStatus"), "127.0.0.2");
    EXPECT_EQ(theirs.find(id), std::string::npos);
    // Not even the id's first 8 characters may appear on the index page for another address.
    EXPECT_EQ(exchange(Request("GET", "/"), "127.0.0.2").find(id.substr(0, 8)), std::string::npos);
    // Job requests from another address get the same 404 as an unknown job, so the job's existence
    // is not shown.
    for (const std::string& request :
         {Request("GET", job + "/NextDocument"), Request("GET", job + "/ScanImageInfo"), Request("DELETE", job)})
        EXPECT_EQ(StatusOf(exchange(request, "127.0.0.2")), 404) << request;
    // A probe by HEAD neither starts nor ends the page.
    EXPECT_EQ(StatusOf(exchange(Request("HEAD", job + "/NextDocument"))), 405);
    EXPECT_EQ(StatusOf(exchange(Request("HEAD", "/eSCL/ScannerStatus"))), 200);

    At("the owner fetching its job");
    EXPECT_NE(exchange(Request("GET", "/eSCL/ScannerStatus")).find(id), std::string::npos);
    const std::string info = exchange(Request("GET", job + "/ScanImageInfo"));
    // 150 x 75 pixels, from the 300 x 150 region at 150 dpi.
    EXPECT_NE(info.find("<scan:ActualWidth>150</scan:ActualWidth>"), std::string::npos) << info;
    EXPECT_NE(info.find("<scan:ActualHeight>75</scan:ActualHeight>"), std::string::npos) << info;
    const std::string page = exchange(Request("GET", job + "/NextDocument"));
    EXPECT_EQ(StatusOf(page), 200);
    // IEND closes a PNG, so the whole page arrived.
    EXPECT_NE(page.find("IEND"), std::string::npos);
}

TEST_F(Hostile, EveryInterfaceIsServedOverIPv4AndIPv6) {
    // A machine without IPv6 on loopback has nothing to show here.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    // Binding a socket to ::1 shows whether IPv6 loopback exists.
    sockaddr_in6 loop{};
    loop.sin6_family = AF_INET6;
    loop.sin6_addr = in6addr_loopback;
    const bool v6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loop), sizeof loop) == 0;
    if (probe >= 0) ::close(probe);
    if (!v6) GTEST_SKIP() << "this machine has no ::1";

    // The server is built here directly rather than through ServedScanner, so each run can choose
    // its bind host.
    EngineDevice engine("sim:film=none");
    JobTable jobs(SteadyMs);
    auto backend = MakeDocumentBackend(engine);
    // "::" is the wildcard and is expected to take IPv4 clients too; "::1" serves IPv6 only.
    for (const char* host : {"::", "::1"}) {
        EsclServer server(*backend, jobs, 0);
        // Port 0 lets the system choose one, which port() reads back.
        ASSERT_TRUE(server.bind(host, 0, "localhost")) << host << ": " << server.bindError();
        server.start();
        for (const char* from : {"::1", "127.0.0.1"}) {
            // An IPv4 client cannot reach a server bound to ::1 alone.
            if (std::string(host) == "::1" && std::string(from) == "127.0.0.1") continue;
            Connection c(server.port(), from);
            ASSERT_TRUE(c.connected()) << host << " from " << from;
            c.send(Request("GET", "/eSCL/ScannerStatus"));
            EXPECT_EQ(StatusOf(c.response()), 200) << host << " from " << from;
        }
        // Stopping the server before the next round matters because both rounds share `jobs`.
        server.stop();
    }
}

}  // namespace
}  // namespace escl::test
