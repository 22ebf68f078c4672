/*
 * Serves one eSCL scanner: the listener passes each request it has read and bounded to handle(),
 * which applies the request policy, rebuilds the request as text and lets a cpp-httplib server
 * that never touches a socket route and answer it, writing straight back to the connection. The
 * Handlers struct holds the eSCL and web-page routes. Jobs go through the JobTable shared with the
 * device's other scanners, so a job started here holds the scanner against them. A page is
 * streamed as the backend scans it, and PageRun makes sure a streamed page is ended only once
 * however the stream finishes.
 */
#include "escl/server.h"

#include <httplib.h>

#include <atomic>
#include <cstring>
#include <limits>

#include "escl/escl_xml.h"
#include "escl/web_page.h"

namespace escl {

// cpp-httplib's routing and answering, handed one request at a time by the
// front door instead of reading the socket itself.
class Router final : public httplib::Server {
public:
    // cpp-httplib takes a missing listening socket for a server shutting
    // down, and would stop every streamed page at once: it never listens
    // here, so a number that is no socket stands in for one.
    Router() { svr_sock_ = std::numeric_limits<int>::max(); }
    // Runs cpp-httplib's parsing, routing and answering on a stream that holds one request;
    // `closed` reports what cpp-httplib decided about the connection.
    bool serve(httplib::Stream& stream, bool closeAfter, bool& closed) {
        return process_request(stream, closeAfter, closed, nullptr);
    }
};

namespace {

// The request read from memory, the answer written to the connection.
class HandedOnStream final : public httplib::Stream {
public:
    HandedOnStream(std::string request, Connection& connection)
        : request_(std::move(request)), connection_(connection) {}
    // Readable only until the handed-on request is used up, so cpp-httplib never waits for bytes
    // the request does not hold.
    bool is_readable() const override { return offset_ < request_.size(); }
    bool is_writable() const override { return connection_.writable(); }
    // Copies out the next part of the request text and advances; once it is all read, each further
    // read returns 0.
    ssize_t read(char* data, size_t size) override {
        size = std::min(size, request_.size() - offset_);
        std::memcpy(data, request_.data() + offset_, size);
        offset_ += size;
        return static_cast<ssize_t>(size);
    }
    // All or nothing: either the whole buffer goes to the connection or -1 is returned.
    ssize_t write(const char* data, size_t size) override {
        return connection_.write(data, size) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_.peer().address;
        port = connection_.peer().port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_.local().address;
        port = connection_.local().port;
    }
    // Reports the connection's descriptor; reads never go to it, they come from request_.
    socket_t socket() const override { return connection_.fd(); }

private:
    std::string request_;
    size_t offset_ = 0;
    // A reference: the connection must outlive the stream, which handle() keeps on its own stack
    // for one request.
    Connection& connection_;
};

// The request as cpp-httplib reads it: the head as sent, less the fields
// the front door has dealt with, and the decoded body with its length.
std::string Reassemble(const HandedOn& r) {
    // The request line is rebuilt from the parsed head, exactly as it was split.
    std::string text = r.head.method + " " + r.head.target + " " + r.head.version + "\r\n";
    // Length and framing fields are dropped because the body handed on is already decoded.
    for (const auto& [name, value] : r.head.fields)
        if (!EqualsIgnoreCase(name, "Content-Length") && !EqualsIgnoreCase(name, "Transfer-Encoding") &&
            !EqualsIgnoreCase(name, "Expect"))
            text += name + ": " + value + "\r\n";
    // One Content-Length for the decoded body takes their place: a 10-byte body that arrived in
    // chunks becomes "Content-Length: 10", so cpp-httplib reads exactly the body that follows.
    text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
    return text + r.body;
}

constexpr const char* kXml = "text/xml";
// Passed to the job table as the base of job paths, the same prefix the job routes below match.
constexpr const char* kJobsPath = "/eSCL/ScanJobs/";

// Plain text, with the reason and a newline as the whole body.
void Refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain");
}

// What one streamed page leaves behind, shared by the provider and the
// releaser (which runs even when the provider never did).
struct PageRun {
    std::shared_ptr<Job> job;
    JobTable* jobs = nullptr;
    // Set by the first end() to run; exchange makes any later or concurrent call, such as the
    // releaser after a finished provider, do nothing.
    std::atomic<bool> ended{false};
    void end(PageEnd how) {
        if (!ended.exchange(true)) jobs->endPage(job, how);
    }
};

// Streams the job's next page as it is scanned: the first bytes leave with
// the first lines, and a client that goes away stops the scan.
void StreamPage(JobTable& jobs, const std::shared_ptr<Job>& job, httplib::Response& res) {
    // Shared by both callbacks, so whichever runs last still has the job and the table to end the
    // page with.
    auto run = std::make_shared<PageRun>();
    run->job = job;
    run->jobs = &jobs;
    // Copied before the provider is set, as the content type of the streamed answer.
    const std::string mime = job->settings.documentFormat;
    // The provider writes the whole page in one call and then closes the stream, ignoring the
    // offset it is given; the releaser does nothing when the provider already ended the page, and
    // otherwise counts it as stopped.
    res.set_chunked_content_provider(
        mime,
        [run](size_t, httplib::DataSink& sink) {
            bool clientGone = false;
            // Each write goes to the sink until one fails; from then on nothing more is sent and
            // false is returned, while the second callback reports the job's stop flag.
            PageOutput out{[&](const char* data, size_t size) {
                               if (!clientGone && !sink.write(data, size)) clientGone = true;
                               return !clientGone;
                           },
                           [&] { return run->job->stop.load(); }};
            try {
                run->job->pages->writeNext(out);
                // writeNext can return normally after the client left, so a lost client is turned
                // into an exception to reach the stopping path below.
                if (clientGone) throw PageError("the client went away");
                // Delivered when another page follows, Last when this one was the final page.
                const bool more = run->job->pages->hasNext();
                run->end(more ? PageEnd::Delivered : PageEnd::Last);
                sink.done();
                return true;
            } catch (...) {
                // A failure counts as stopped when the client went away or the job was cancelled,
                // and as failed only otherwise.
                run->end(clientGone || run->job->stop ? PageEnd::Stopped : PageEnd::Failed);
                return false;
            }
        },
        [run](bool) { run->end(PageEnd::Stopped); });
}

// Used when the request carries no Host: the local address and port cpp-httplib records from the
// stream, an IPv6 address bracketed, so ::1 and 8080 give [::1]:8080.
std::string LocalHost(const httplib::Request& req) {
    const std::string address = req.get_header_value("LOCAL_ADDR"), port = req.get_header_value("LOCAL_PORT");
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + port;
}

}  // namespace

// The route handlers, reaching the server's state through `s`; one instance is shared by every
// route addRoutes() registers.
struct EsclServer::Handlers {
    EsclServer& s;

    void capabilities(const httplib::Request&, httplib::Response& res) {
        res.set_content(CapabilitiesXml(s.description_), kXml);
    }

    void status(const httplib::Request& req, httplib::Response& res) {
        // Stopped while the backend is unavailable, Processing while the job table reports busy,
        // Idle otherwise.
        const char* state = !s.backend_.available() ? "Stopped" : s.jobs_.busy() ? "Processing" : "Idle";
        res.set_content(StatusXml(s.description_, state, s.jobs_.snapshotOf(s.scanner_, req.remote_addr)), kXml);
    }

    // The client's own job of this scanner; null for any other.
    std::shared_ptr<Job> ownJob(const httplib::Request& req) {
        // matches[1] is the 36-character id the route captured.
        const auto job = s.jobs_.find(req.matches[1].str());
        // A job of another scanner or another client address reads as absent, so the answer is the
        // same 404 as for an unknown id.
        if (!job || job->scanner != s.scanner_ || job->owner != req.remote_addr) return nullptr;
        return job;
    }

    // Checks and starts a job; answers the refusal itself and returns null.
    std::shared_ptr<Job> startJob(ScanSettings settings, const httplib::Request& req, httplib::Response& res) {
        // Settings the scanner cannot do (409) are refused before asking whether it is connected
        // or free (both 503), so a client does not retry a request that can never succeed.
        if (const std::string why = ValidateSettings(s.description_, settings); !why.empty()) {
            Refuse(res, 409, why);
            return nullptr;
        }
        if (!s.backend_.available()) {
            res.set_header("Retry-After", "5");
            Refuse(res, 503, "the scanner is not connected");
            return nullptr;
        }
        // Takes the scanner: create returns null while another job holds it.
        auto job = s.jobs_.create(s.scanner_, settings, kJobsPath, req.remote_addr);
        if (!job) {
            // Counted for refusedBusy().
            ++s.refusedBusy_;
            res.set_header("Retry-After", "1");
            Refuse(res, 503, "the scanner is busy with another job");
            return nullptr;
        }
        try {
            // Opened from the settings as ValidateSettings completed them, held by the job.
            job->pages = s.backend_.open(job->settings);
        } catch (const std::exception& e) {
            // The job is cancelled so a failed open leaves no job behind in the table.
            s.jobs_.cancel(job->id);
            Refuse(res, 500, e.what());
            return nullptr;
        }
        return job;
    }

    void postJob(const httplib::Request& req, httplib::Response& res) {
        ScanSettings settings;
        std::string error;
        // A malformed document is a 400 with ParseScanSettings' reason; startJob answers its own
        // refusals.
        if (!ParseScanSettings(req.body, settings, error)) return Refuse(res, 400, error);
        const auto job = startJob(settings, req, res);
        if (!job) return;
        res.status = 201;
        // Absolute, by the name the client reached us by (the policy vetted it).
        const std::string host = req.has_header("Host") ? req.get_header_value("Host") : LocalHost(req);
        res.set_header("Location", "http://" + host + job->path);
    }

    // Starts the job's next page; answers 404 or 503 itself when there is none.
    bool startPage(const std::shared_ptr<Job>& job, httplib::Response& res) {
        if (!job) {
            Refuse(res, 404, "no such job");
            return false;
        }
        // Any outcome other than Started or Busy means the job has no page to give.
        switch (s.jobs_.startPage(job)) {
        case PageStart::Started: break;
        case PageStart::Busy: Refuse(res, 503, "a page of this job is being sent"); return false;
        default: Refuse(res, 404, "no further page"); return false;
        }
        try {
            // From here the page is started: returning true hands its ending to StreamPage, and
            // each other path ends it itself.
            if (job->pages->hasNext()) return true;
            // No page left: ending it as Last closes the page start just made.
            s.jobs_.endPage(job, PageEnd::Last);
            Refuse(res, 404, "no further page");
        } catch (const std::exception& e) {
            s.jobs_.endPage(job, PageEnd::Failed);
            Refuse(res, 500, e.what());
        }
        return false;
    }

    void nextDocument(const httplib::Request& req, httplib::Response& res) {
        const auto job = ownJob(req);
        if (!job) return Refuse(res, 404, "no such job");
        // Only a started page is streamed; otherwise startPage has already answered.
        if (startPage(job, res)) StreamPage(s.jobs_, job, res);
    }

    // The size of the job's page: the one being sent or last sent (a film
    // frame's own size, known once it is developed).
    void imageInfo(const httplib::Request& req, httplib::Response& res) {
        const auto job = ownJob(req);
        // A job whose pages were never opened has no page to size.
        if (!job || !job->pages) return Refuse(res, 404, "no such job");
        // The job's snapshot is needed for the XML; a job not among this address's snapshots falls
        // through to the 404 below.
        for (const JobSnapshot& snapshot : s.jobs_.snapshotOf(s.scanner_, req.remote_addr)) {
            if (snapshot.id != job->id) continue;
            const std::optional<PageSize> size = job->pages->pageSize();
            if (!size) {
                res.set_header("Retry-After", "1");
                return Refuse(res, 503, "the page's size is known once it has been scanned");
            }
            ImageInfo info;
            info.width = size->width;
            info.height = size->height;
            // Bytes a line, rounded up to whole bytes in 64-bit arithmetic: 2550 pixels in RGB24
            // give (2550 × 24 + 7) / 8 = 7650, and in line art (2550 + 7) / 8 = 319.
            info.bytesPerLine =
                static_cast<uint32_t>((uint64_t(info.width) * BitDepthOf(job->settings.colorMode) + 7) / 8);
            return res.set_content(ScanImageInfoXml(snapshot, info), kXml);
        }
        Refuse(res, 404, "no such job");
    }

    void deleteJob(const httplib::Request& req, httplib::Response& res) {
        const auto job = ownJob(req);
        // A false from cancel also answers 404, so a job the table no longer knows is not reported
        // deleted.
        if (!job || !s.jobs_.cancel(job->id)) return Refuse(res, 404, "no such job");
        res.status = 200;
    }

    // The web app: its page and files, all part of the program.
    void webFile(const httplib::Request& req, httplib::Response& res) {
        // The "/" route captures nothing and gets index.html; the file route captures the name.
        const WebFile file = FindWebFile(req.matches.size() > 1 ? req.matches[1].str() : "index.html");
        // Empty content stands for a name that is not found.
        if (file.content.empty()) return Refuse(res, 404, "no such file");
        res.set_header("Cache-Control", "no-cache");
        res.set_content(std::string(file.content), file.mime);
    }
};

// listener_ is declared after http_, so the router already exists when the listener is built
// around handle().
EsclServer::EsclServer(ScannerBackend& backend, JobTable& jobs, int scannerIndex, ServerLimits limits)
    : backend_(backend),
      jobs_(jobs),
      scanner_(scannerIndex),
      limits_(limits),
      description_(backend.description()),
      http_(std::make_unique<Router>()),
      listener_(limits.connections, [this](HandedOn& request, Connection& c) { return handle(request, c); }) {
    // cpp-httplib refuses bodies beyond the same limit the front door applies.
    http_->set_payload_max_length(limits.connections.head.maxBodyBytes);
    // Any exception a handler lets out becomes a plain 500 without its message.
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, "internal error");
    });
    addRoutes();
}

// Stops the listener before the members it calls into are destroyed.
EsclServer::~EsclServer() { stop(); }

bool EsclServer::handle(HandedOn& request, Connection& connection) {
    // A policy refusal is answered on the connection itself and never reaches cpp-httplib; a 405
    // adds the Allow header.
    if (const Verdict verdict = JudgeRequest(request.head, limits_.hosts); verdict.status) {
        connection.refuse(verdict.status, verdict.why, verdict.status == 405 ? "Allow: GET\r\n" : "");
        return false;
    }
    HandedOnStream stream(Reassemble(request), connection);
    bool closed = false;
    const bool answered = http_->serve(stream, request.lastOnConnection, closed);
    // True only when cpp-httplib answered and did not decide to close the connection.
    return answered && !closed;
}

void EsclServer::addRoutes() {
    // Each route holds a share of the Handlers, which keep a reference to this server, so no route
    // may run after the server is gone.
    auto h = std::make_shared<Handlers>(Handlers{*this});
    const auto route = [h](void (Handlers::*method)(const httplib::Request&, httplib::Response&)) {
        return [h, method](const httplib::Request& req, httplib::Response& res) { ((*h).*method)(req, res); };
    };
    http_->Get("/eSCL/ScannerCapabilities", route(&Handlers::capabilities));
    http_->Get("/eSCL/ScannerStatus", route(&Handlers::status));
    http_->Post("/eSCL/ScanJobs", route(&Handlers::postJob));
    // Job ids are matched as 36 lowercase hex digits and hyphens; any other id finds no route.
    http_->Get(R"(/eSCL/ScanJobs/([0-9a-f-]{36})/NextDocument)", route(&Handlers::nextDocument));
    http_->Get(R"(/eSCL/ScanJobs/([0-9a-f-]{36})/ScanImageInfo)", route(&Handlers::imageInfo));
    http_->Delete(R"(/eSCL/ScanJobs/([0-9a-f-]{36}))", route(&Handlers::deleteJob));
    http_->Get("/", route(&Handlers::webFile));
    // Web file names are lowercase letters and underscores with one of three endings, so no name
    // with a slash or dot-dot reaches FindWebFile.
    http_->Get(R"(/([a-z_]+\.(?:css|png|js)))", route(&Handlers::webFile));
}

// Routes added here share the router, and with it the policy and limits that handle() applies
// first.
void EsclServer::addRoutes(const std::function<void(httplib::Server&)>& add) { add(*http_); }

bool EsclServer::bind(const std::string& host, uint16_t port, const std::string& urlHost) {
    // Port 0 asks for a free one; listener_.port() gives the port actually bound.
    if (!listener_.bind(host, port, bindError_)) return false;
    port_ = listener_.port();
    const std::string base = "http://" + urlHost + ":" + std::to_string(port_) + "/";
    description_.adminUrl = base;
    description_.iconUrl = base + "icon.png";
    return true;
}

void EsclServer::start() { listener_.start(); }

void EsclServer::stop() { listener_.stop(); }

}  // namespace escl
