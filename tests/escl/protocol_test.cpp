// The server against clients that misbehave, spoken to over raw loopback
// sockets: hostile and impossible requests get a 4xx and change nothing; a
// client that leaves mid-page, or cancels it, frees the scanner for the
// next job; the web page's form gives a download.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/escl/serve_fixture.h"

namespace escl::test {
namespace {

// One connection; every read is bounded by the watchdog.
class Connection {
public:
    explicit Connection(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{static_cast<time_t>(kWatchdog.count()), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Connection() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads up to `limit` bytes, or to the end of the connection.
    std::string receive(size_t limit = SIZE_MAX) {
        std::string got;
        char buffer[16384];
        while (got.size() < limit) {
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, limit - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // Reads one response: its headers, then the body its headers announce
    // (a length, chunks), else to the end of the connection.
    std::string response() {
        std::string got = receiveUntil([](const std::string& g) { return g.find("\r\n\r\n") != std::string::npos; });
        const size_t bodyStart = got.find("\r\n\r\n") + 4;
        const std::string head = got.substr(0, bodyStart);
        if (const size_t at = head.find("Content-Length: "); at != std::string::npos) {
            const size_t length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
            return got + receive(bodyStart + length > got.size() ? bodyStart + length - got.size() : 0);
        }
        if (head.find("Transfer-Encoding: chunked") != std::string::npos)
            return receiveUntil(
                [](const std::string& g) { return g.size() >= 5 && g.substr(g.size() - 5) == "0\r\n\r\n"; }, got);
        return got + receive();
    }

private:
    template <typename Done>
    std::string receiveUntil(Done done, std::string got = "") {
        char buffer[16384];
        while (!done(got)) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    int fd_ = -1;
    bool connected_ = false;
};

int StatusOf(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
    return std::atoi(response.c_str() + 9);
}

std::string Header(const std::string& response, const std::string& name) {
    const size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return response.substr(start, response.find("\r\n", start) - start);
}

std::string Request(const std::string& method, const std::string& path, const std::string& body = "") {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

std::string Settings(const std::string& mode, uint32_t dpi, const std::string& region, const std::string& format) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm">)"
           "<pwg:Version>2.0</pwg:Version>" +
           region + "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>" + mode +
           "</scan:ColorMode><pwg:DocumentFormat>" + format + "</pwg:DocumentFormat><scan:XResolution>" +
           std::to_string(dpi) + "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
           "</scan:YResolution></scan:ScanSettings>";
}

std::string Region(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches"
           "</pwg:ContentRegionUnits><pwg:XOffset>" +
           std::to_string(x) + "</pwg:XOffset><pwg:YOffset>" + std::to_string(y) + "</pwg:YOffset><pwg:Width>" +
           std::to_string(w) + "</pwg:Width><pwg:Height>" + std::to_string(h) +
           "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>";
}

std::string LettersForResolution() {
    std::string settings = Settings("RGB24", 300, "", "image/png");
    const std::string number = "<scan:XResolution>300";
    return settings.replace(settings.find(number), number.size(), "<scan:XResolution>3OO");
}

class Protocol : public ::testing::Test {
protected:
    void SetUp() override {
        // Requests that never end (a body announced and not sent) are cut
        // off at the read time-out: a short one keeps the test quick.
        ServerLimits limits;
        limits.readTimeoutSeconds = 1;
        served_ = std::make_unique<ServedScanner>("sim:film=none,noise=0.5", limits);
        ASSERT_TRUE(served_->bound);
    }
    std::string Exchange(const std::string& request) {
        Connection c(served_->glass.port());
        EXPECT_TRUE(c.connected());
        c.send(request);
        return c.response();
    }
    // Posts a job; returns its path, "" when refused.
    std::string Post(const std::string& settings) {
        const std::string response = Exchange(Request("POST", "/eSCL/ScanJobs", settings));
        return StatusOf(response) == 201 ? Header(response, "Location") : "";
    }
    std::string SmallPage() { return Settings("RGB24", 150, Region(0, 0, 300, 150), "image/png"); }
    // A page of many blocks: the glass's width, an inch and a half down.
    std::string LargePage() { return Settings("RGB24", 300, Region(0, 0, 2552, 450), "image/png"); }
    // A whole small page can still be scanned: nothing was left held.
    void ExpectAWholePage() {
        const std::string job = Post(SmallPage());
        ASSERT_FALSE(job.empty());
        const std::string page = Exchange(Request("GET", job + "/NextDocument"));
        EXPECT_EQ(StatusOf(page), 200);
        EXPECT_NE(page.find("\x89PNG"), std::string::npos);
        EXPECT_NE(page.find("IEND"), std::string::npos);
        EXPECT_EQ(page.substr(page.size() - 5), "0\r\n\r\n");  // the chunked body's end
        EXPECT_EQ(StatusOf(Exchange(Request("GET", job + "/NextDocument"))), 404);
    }

    std::unique_ptr<ServedScanner> served_;
};

TEST_F(Protocol, HostileAndImpossibleRequestsGetA4xxAndChangeNothing) {
    const std::string unknownJob = "/eSCL/ScanJobs/01234567-89ab-4cde-8f01-23456789abcd";
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"garbage", "\x16\x03\x01 hello\r\n\r\n"},
        {"no version", "GET /eSCL/ScannerStatus\r\n\r\n"},
        {"a header past its limit",
         "GET /eSCL/ScannerStatus HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n"},
        {"a body past its limit",
         "POST /eSCL/ScanJobs HTTP/1.1\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n<scan:ScanSettings>"},
        {"malformed XML", Request("POST", "/eSCL/ScanJobs", "<scan:ScanSettings><pwg:Version>")},
        {"another document", Request("POST", "/eSCL/ScanJobs", "<scan:ScannerStatus/>")},
        {"two documents in one", Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 300, "", "image/png") + "<x/>")},
        {"letters for the resolution", Request("POST", "/eSCL/ScanJobs", LettersForResolution())},
        {"a region off the glass",
         Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 300, Region(2000, 0, 600, 100), "image/png"))},
        {"a resolution not offered", Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 123, "", "image/png"))},
        {"a mode not offered", Request("POST", "/eSCL/ScanJobs", Settings("BlackAndWhite1", 300, "", "image/png"))},
        {"a format not offered", Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 300, "", "image/tiff"))},
        {"an unknown job's page", Request("GET", unknownJob + "/NextDocument")},
        {"deleting an unknown job", Request("DELETE", unknownJob)},
        {"a job path that is no id", Request("GET", "/eSCL/ScanJobs/../../../etc/passwd/NextDocument")},
        {"a file of the machine", Request("GET", "/../../../../etc/passwd")},
        {"an encoded climb", Request("GET", "/%2e%2e/%2e%2e/etc/passwd")},
        {"a file beside the page's own", Request("GET", "/CMakeLists.txt")},
        {"an unknown method", Request("PATCH", "/eSCL/ScanJobs")},
    };
    for (const auto& c : cases) {
        const int status = StatusOf(Exchange(c.request));
        EXPECT_TRUE(status >= 400 && status < 500) << c.what << ": " << status;
        EXPECT_FALSE(served_->jobs.busy()) << c.what;
        EXPECT_TRUE(served_->jobs.snapshot(0).empty()) << c.what;
    }
    ExpectAWholePage();
}

TEST_F(Protocol, AClientThatLeavesMidPageStopsTheScanAndFreesTheScanner) {
    const std::string job = Post(LargePage());
    ASSERT_FALSE(job.empty());
    served_->gate.close(1);
    {
        Connection c(served_->glass.port());
        c.send(Request("GET", job + "/NextDocument"));
        ASSERT_TRUE(served_->gate.waitHeld());
        // The page's first bytes are out while the scan is still running.
        const std::string start = c.receive(4096);
        EXPECT_EQ(StatusOf(start), 200);
        EXPECT_NE(start.find("\x89PNG"), std::string::npos);
    }  // gone, mid-page
    served_->gate.open();
    ASSERT_TRUE(served_->gate.waitEnded(1, 0));
    ASSERT_TRUE(WaitUntilFree(served_->jobs));
    const auto jobs = served_->jobs.snapshot(0);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobState::Aborted);
    EXPECT_EQ(jobs[0].imagesCompleted, 0u);
    ExpectAWholePage();
}

TEST_F(Protocol, DeletingAJobMidPageCancelsItsScan) {
    const std::string job = Post(LargePage());
    ASSERT_FALSE(job.empty());
    served_->gate.close(1);
    Connection reader(served_->glass.port());
    reader.send(Request("GET", job + "/NextDocument"));
    ASSERT_TRUE(served_->gate.waitHeld());
    // While its page is out, the job is Processing and a second request
    // for the page is told to come back.
    EXPECT_EQ(StatusOf(Exchange(Request("GET", job + "/NextDocument"))), 503);
    EXPECT_EQ(StatusOf(Exchange(Request("POST", "/eSCL/ScanJobs", SmallPage()))), 503);
    const std::string status = Exchange(Request("GET", "/eSCL/ScannerStatus"));
    EXPECT_NE(status.find("<pwg:State>Processing</pwg:State>"), std::string::npos);
    EXPECT_NE(status.find("<pwg:JobState>Processing</pwg:JobState>"), std::string::npos);

    EXPECT_EQ(StatusOf(Exchange(Request("DELETE", job))), 200);
    served_->gate.open();
    const std::string partial = reader.receive();
    ASSERT_TRUE(served_->gate.waitEnded(1, 0));
    ASSERT_TRUE(WaitUntilFree(served_->jobs));
    EXPECT_EQ(StatusOf(partial), 200);
    EXPECT_EQ(partial.find("IEND"), std::string::npos);  // the page never ended
    EXPECT_NE(partial.substr(partial.size() - 5), "0\r\n\r\n");
    const std::string after = Exchange(Request("GET", "/eSCL/ScannerStatus"));
    EXPECT_NE(after.find("<pwg:State>Idle</pwg:State>"), std::string::npos);
    EXPECT_NE(after.find("<pwg:JobState>Canceled</pwg:JobState>"), std::string::npos);
    ExpectAWholePage();
}

TEST_F(Protocol, TheWebPageShowsTheScannerAndItsFormDownloadsAPage) {
    const std::string page = Exchange(Request("GET", "/"));
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_NE(page.find("<form action=\"scan\""), std::string::npos);
    EXPECT_NE(page.find("state-Idle"), std::string::npos);
    EXPECT_EQ(StatusOf(Exchange(Request("GET", "/icon.png"))), 200);
    const std::string download = Exchange(Request("GET", "/scan?mode=Grayscale8&resolution=75&format=image/jpeg"));
    EXPECT_EQ(StatusOf(download), 200);
    EXPECT_EQ(Header(download, "Content-Disposition"), "attachment; filename=\"scan.jpeg\"");
    EXPECT_NE(download.find("\xff\xd8\xff"), std::string::npos);
    for (const char* bad : {"/scan?mode=Grayscale8&resolution=76&format=image/jpeg",
                            "/scan?mode=Grayscale8&resolution=-1&format=image/jpeg",
                            "/scan?mode=RGB48&resolution=75&format=image/jpeg", "/scan"}) {
        const int status = StatusOf(Exchange(Request("GET", bad)));
        EXPECT_TRUE(status >= 400 && status < 500) << bad << ": " << status;
    }
    EXPECT_FALSE(served_->jobs.busy());
}

// The film scanner's form downloads one developed frame and ends its job
// there: the strip's other frames are not left holding the scanner.
TEST(FilmDownload, GivesOneFrameAndLeavesTheScannerFree) {
    ServedScanner served("sim:noise=0.5");
    ASSERT_TRUE(served.bound);
    Connection film(served.film.port());
    film.send(Request("GET", "/scan?mode=RGB24&resolution=300&format=image/jpeg"));
    const std::string download = film.response();
    EXPECT_EQ(StatusOf(download), 200);
    EXPECT_NE(download.find("\xff\xd8\xff"), std::string::npos);
    EXPECT_TRUE(WaitUntilFree(served.jobs)) << "the download's job still holds the scanner";
    Connection glass(served.glass.port());
    glass.send(Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 150, Region(0, 0, 300, 150), "image/png")));
    EXPECT_EQ(StatusOf(glass.response()), 201) << "the next client is turned away";
}

}  // namespace
}  // namespace escl::test
