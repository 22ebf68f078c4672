// The server against clients that misbehave, spoken to over raw loopback
// sockets: hostile and impossible requests get a 4xx and change nothing; a
// client that leaves mid-page, or cancels it, frees the scanner for the
// next job; the web app's files are served and no GET scans.
#include <gtest/gtest.h>

#include "tests/escl/raw_http.h"
#include "tests/escl/serve_fixture.h"

namespace escl::test {
namespace {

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
        limits.connections.headSeconds = limits.connections.bodySeconds = 1;
        served_ = std::make_unique<ServedScanner>("sim:film=none,noise=0.5", limits);
        ASSERT_TRUE(served_->bound);
    }
    std::string exchange(const std::string& request) { return exchange(request, served_->glass); }
    std::string exchange(const std::string& request, const EsclServer& server) {
        Connection c(server.port());
        EXPECT_TRUE(c.connected());
        c.send(request);
        return c.response();
    }
    // Posts a job; returns its path, "" when refused. Its Location is
    // absolute, by the name the request reached the server by.
    std::string post(const std::string& settings) {
        const std::string response = exchange(Request("POST", "/eSCL/ScanJobs", settings));
        if (StatusOf(response) != 201) return "";
        const std::string location = Header(response, "Location"), base = "http://127.0.0.1";
        EXPECT_EQ(location.rfind(base, 0), 0u) << location;
        return location.substr(location.find('/', base.size()));
    }
    std::string smallPage() { return Settings("RGB24", 150, Region(0, 0, 300, 150), "image/png"); }
    // A page of many blocks: the glass's width, an inch and a half down.
    std::string largePage() { return Settings("RGB24", 300, Region(0, 0, 2552, 450), "image/png"); }
    // A whole small page can still be scanned: nothing was left held.
    void expectAWholePage() {
        const std::string job = post(smallPage());
        ASSERT_FALSE(job.empty());
        const std::string page = exchange(Request("GET", job + "/NextDocument"));
        EXPECT_EQ(StatusOf(page), 200);
        EXPECT_NE(page.find("\x89PNG"), std::string::npos);
        EXPECT_NE(page.find("IEND"), std::string::npos);
        EXPECT_EQ(page.substr(page.size() - 5), "0\r\n\r\n");  // the chunked body's end
        EXPECT_EQ(StatusOf(exchange(Request("GET", job + "/NextDocument"))), 404);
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
        {"a mode not offered", Request("POST", "/eSCL/ScanJobs", Settings("CMYK32", 300, "", "image/png"))},
        {"a format not offered", Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 300, "", "image/tiff"))},
        {"line art as JPEG", Request("POST", "/eSCL/ScanJobs", Settings("BlackAndWhite1", 300, "", "image/jpeg"))},
        {"a threshold past the grey levels",
         Request("POST", "/eSCL/ScanJobs", WithThreshold(Settings("BlackAndWhite1", 300, "", "image/png"), "256"))},
        {"an unknown job's page", Request("GET", unknownJob + "/NextDocument")},
        {"deleting an unknown job", Request("DELETE", unknownJob)},
        {"a job path that is no id", Request("GET", "/eSCL/ScanJobs/../../../etc/passwd/NextDocument")},
        {"a file of the machine", Request("GET", "/../../../../etc/passwd")},
        {"an encoded climb", Request("GET", "/%2e%2e/%2e%2e/etc/passwd")},
        {"a file beside the page's own", Request("GET", "/CMakeLists.txt")},
        {"an unknown method", Request("PATCH", "/eSCL/ScanJobs")},
    };
    for (const auto& c : cases) {
        const int status = StatusOf(exchange(c.request));
        EXPECT_TRUE(status >= 400 && status < 500) << c.what << ": " << status;
        EXPECT_FALSE(served_->jobs.busy()) << c.what;
        EXPECT_TRUE(served_->jobs.snapshot(0).empty()) << c.what;
    }
    expectAWholePage();
}

TEST_F(Protocol, AClientThatLeavesMidPageStopsTheScanAndFreesTheScanner) {
    const std::string job = post(largePage());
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
    expectAWholePage();
}

TEST_F(Protocol, DeletingAJobMidPageCancelsItsScan) {
    const std::string job = post(largePage());
    ASSERT_FALSE(job.empty());
    served_->gate.close(1);
    Connection reader(served_->glass.port());
    reader.send(Request("GET", job + "/NextDocument"));
    ASSERT_TRUE(served_->gate.waitHeld());
    // While its page is out, the job is Processing and a second request
    // for the page is told to come back.
    EXPECT_EQ(StatusOf(exchange(Request("GET", job + "/NextDocument"))), 503);
    EXPECT_EQ(StatusOf(exchange(Request("POST", "/eSCL/ScanJobs", smallPage()))), 503);
    const std::string status = exchange(Request("GET", "/eSCL/ScannerStatus"));
    EXPECT_NE(status.find("<pwg:State>Processing</pwg:State>"), std::string::npos);
    EXPECT_NE(status.find("<pwg:JobState>Processing</pwg:JobState>"), std::string::npos);

    EXPECT_EQ(StatusOf(exchange(Request("DELETE", job))), 200);
    served_->gate.open();
    const std::string partial = reader.receive();
    ASSERT_TRUE(served_->gate.waitEnded(1, 0));
    ASSERT_TRUE(WaitUntilFree(served_->jobs));
    EXPECT_EQ(StatusOf(partial), 200);
    EXPECT_EQ(partial.find("IEND"), std::string::npos);  // the page never ended
    EXPECT_NE(partial.substr(partial.size() - 5), "0\r\n\r\n");
    const std::string after = exchange(Request("GET", "/eSCL/ScannerStatus"));
    EXPECT_NE(after.find("<pwg:State>Idle</pwg:State>"), std::string::npos);
    EXPECT_NE(after.find("<pwg:JobState>Canceled</pwg:JobState>"), std::string::npos);
    expectAWholePage();
}

// The web app is files of the program's own; no GET starts a scan (a page
// elsewhere could make a browser send one).
TEST_F(Protocol, TheWebAppIsServedAndNoGetScans) {
    const std::string page = exchange(Request("GET", "/"));
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_NE(page.find("<script type=\"module\" src=\"app.js\">"), std::string::npos);
    const std::string script = exchange(Request("GET", "/app.js"));
    EXPECT_EQ(StatusOf(script), 200);
    EXPECT_EQ(Header(script, "Content-Type"), "text/javascript");
    EXPECT_EQ(StatusOf(exchange(Request("GET", "/icon.png"))), 200);
    for (const char* path : {"/scan?mode=Grayscale8&resolution=75&format=image/jpeg", "/preview.png", "/nothing.js",
                             "/..%2fCMakeLists.txt", "/web_files.h"})
        EXPECT_EQ(StatusOf(exchange(Request("GET", path))), 404) << path;
    // The film scanner's page has no image that a GET would scan either:
    // its previews are the web app's, made by a POST.
    EXPECT_EQ(StatusOf(exchange(Request("GET", "/preview.png"), served_->film)), 404);
    EXPECT_FALSE(served_->jobs.busy());
}

// A PNG's width and height from its header (the first chunk after the
// signature); 0 x 0 when `response` holds none.
std::pair<uint32_t, uint32_t> PngSize(const std::string& response) {
    const size_t at = response.find("\x89PNG\r\n");
    if (at == std::string::npos || response.size() < at + 24) return {0, 0};
    const auto word = [&](size_t offset) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(response[at + offset + i]);
        return v;
    };
    return {word(16), word(20)};
}

uint32_t InfoField(const std::string& info, const std::string& name) {
    const size_t at = info.find("<scan:" + name + ">");
    return at == std::string::npos ? 0 : uint32_t(std::strtoul(info.c_str() + at + name.size() + 7, nullptr, 10));
}

// Each film frame is a page of its own size, and ScanImageInfo tells that
// size (not the film area's): it is known once the frame is developed.
TEST(FilmPages, EachFrameIsSentAtItsOwnSizeAndScanImageInfoSaysIt) {
    ServedScanner served("sim:noise=0.5");
    ASSERT_TRUE(served.bound);
    const auto exchange = [&](const std::string& request) {
        Connection c(served.film.port());
        c.send(request);
        return c.response();
    };
    const std::string posted =
        exchange(Request("POST", "/eSCL/ScanJobs", Settings("RGB24", 300, "", "image/png", "Feeder")));
    ASSERT_EQ(StatusOf(posted), 201);
    const std::string location = Header(posted, "Location");
    const std::string job = location.substr(location.find("/eSCL/"));
    EXPECT_EQ(StatusOf(exchange(Request("GET", job + "/ScanImageInfo"))), 503);
    for (int page = 0; page < 2; ++page) {
        const std::string frame = exchange(Request("GET", job + "/NextDocument"));
        ASSERT_EQ(StatusOf(frame), 200) << page;
        const auto [width, height] = PngSize(frame);
        // 36 x 24 mm less the film edge cropped away (0.6 mm a side), upright.
        EXPECT_NEAR(width, (36 - 1.2) / 25.4 * 300, 12) << page;
        EXPECT_NEAR(height, (24 - 1.2) / 25.4 * 300, 12) << page;
        const std::string info = exchange(Request("GET", job + "/ScanImageInfo"));
        ASSERT_EQ(StatusOf(info), 200) << page;
        EXPECT_EQ(InfoField(info, "ActualWidth"), width) << info;
        EXPECT_EQ(InfoField(info, "ActualHeight"), height) << info;
        EXPECT_EQ(InfoField(info, "ActualBytesPerLine"), 3 * width) << info;
    }
    EXPECT_EQ(StatusOf(exchange(Request("DELETE", job))), 200);
}

}  // namespace
}  // namespace escl::test
