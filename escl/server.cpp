#include "escl/server.h"

#include <httplib.h>

#include <atomic>

#include "escl/bounded_pool.h"
#include "escl/escl_xml.h"
#include "escl/web_page.h"

namespace escl {

namespace {

constexpr const char* kXml = "text/xml";
constexpr const char* kJobsPath = "/eSCL/ScanJobs/";

void Refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain");
}

// What one streamed page leaves behind, shared by the provider and the
// releaser (which runs even when the provider never did).
struct PageRun {
    std::shared_ptr<Job> job;
    JobTable* jobs = nullptr;
    std::atomic<bool> ended{false};
    void end(PageEnd how) {
        if (!ended.exchange(true)) jobs->endPage(job, how);
    }
};

// Streams the job's next page as it is scanned: the first bytes leave with
// the first lines, and a client that goes away stops the scan.
void StreamPage(JobTable& jobs, const std::shared_ptr<Job>& job, httplib::Response& res) {
    auto run = std::make_shared<PageRun>();
    run->job = job;
    run->jobs = &jobs;
    const std::string mime = job->settings.documentFormat;
    res.set_chunked_content_provider(
        mime,
        [run](size_t, httplib::DataSink& sink) {
            bool clientGone = false;
            PageOutput out{[&](const char* data, size_t size) {
                               if (!clientGone && !sink.write(data, size)) clientGone = true;
                               return !clientGone;
                           },
                           [&] { return run->job->stop.load(); }};
            try {
                run->job->pages->writeNext(out);
                if (clientGone) throw PageError("the client went away");
                const bool more = run->job->pages->hasNext();
                run->end(more ? PageEnd::Delivered : PageEnd::Last);
                sink.done();
                return true;
            } catch (...) {
                run->end(clientGone || run->job->stop ? PageEnd::Stopped : PageEnd::Failed);
                return false;
            }
        },
        [run](bool) { run->end(PageEnd::Stopped); });
}

}  // namespace

struct EsclServer::Handlers {
    EsclServer& s;

    void capabilities(const httplib::Request&, httplib::Response& res) {
        res.set_content(CapabilitiesXml(s.description_), kXml);
    }

    void status(const httplib::Request&, httplib::Response& res) {
        res.set_content(StatusXml(s.description_, s.jobs_.busy(), s.jobs_.snapshot(s.scanner_)), kXml);
    }

    // Checks and starts a job; answers the refusal itself and returns null.
    std::shared_ptr<Job> startJob(ScanSettings settings, httplib::Response& res) {
        if (const std::string why = ValidateSettings(s.description_, settings); !why.empty()) {
            Refuse(res, 409, why);
            return nullptr;
        }
        auto job = s.jobs_.create(s.scanner_, settings, kJobsPath);
        if (!job) {
            ++s.refusedBusy_;
            res.set_header("Retry-After", "1");
            Refuse(res, 503, "the scanner is busy with another job");
            return nullptr;
        }
        try {
            job->pages = s.backend_.open(job->settings);
        } catch (const std::exception& e) {
            s.jobs_.cancel(job->id);
            Refuse(res, 500, e.what());
            return nullptr;
        }
        return job;
    }

    void postJob(const httplib::Request& req, httplib::Response& res) {
        ScanSettings settings;
        std::string error;
        if (!ParseScanSettings(req.body, settings, error)) return Refuse(res, 400, error);
        const auto job = startJob(settings, res);
        if (!job) return;
        res.status = 201;
        res.set_header("Location", job->path);
    }

    // Starts the job's next page; answers 404 or 503 itself when there is none.
    bool startPage(const std::shared_ptr<Job>& job, httplib::Response& res) {
        if (!job) {
            Refuse(res, 404, "no such job");
            return false;
        }
        switch (s.jobs_.startPage(job)) {
        case PageStart::Started: break;
        case PageStart::Busy: Refuse(res, 503, "a page of this job is being sent"); return false;
        default: Refuse(res, 404, "no further page"); return false;
        }
        try {
            if (job->pages->hasNext()) return true;
            s.jobs_.endPage(job, PageEnd::Last);
            Refuse(res, 404, "no further page");
        } catch (const std::exception& e) {
            s.jobs_.endPage(job, PageEnd::Failed);
            Refuse(res, 500, e.what());
        }
        return false;
    }

    void nextDocument(const httplib::Request& req, httplib::Response& res) {
        const auto job = s.jobs_.find(req.matches[1].str());
        if (!job || job->scanner != s.scanner_) return Refuse(res, 404, "no such job");
        if (startPage(job, res)) StreamPage(s.jobs_, job, res);
    }

    void deleteJob(const httplib::Request& req, httplib::Response& res) {
        const auto job = s.jobs_.find(req.matches[1].str());
        if (!job || job->scanner != s.scanner_ || !s.jobs_.cancel(job->id)) return Refuse(res, 404, "no such job");
        res.status = 200;
    }

    // The web app: its page and files, all part of the program.
    void webFile(const httplib::Request& req, httplib::Response& res) {
        const WebFile file = FindWebFile(req.matches.size() > 1 ? req.matches[1].str() : "index.html");
        if (file.content.empty()) return Refuse(res, 404, "no such file");
        res.set_header("Cache-Control", "no-cache");
        res.set_content(std::string(file.content), file.mime);
    }
};

EsclServer::EsclServer(ScannerBackend& backend, JobTable& jobs, int scannerIndex, ServerLimits limits)
    : backend_(backend),
      jobs_(jobs),
      scanner_(scannerIndex),
      limits_(limits),
      description_(backend.description()),
      http_(std::make_unique<httplib::Server>()) {
    const ServerLimits l = limits_;
    http_->new_task_queue = [l] { return new BoundedPool(l.threads, l.queued); };
    http_->set_payload_max_length(kMaxSettingsBytes);
    http_->set_read_timeout(l.readTimeoutSeconds, 0);
    http_->set_write_timeout(l.writeTimeoutSeconds, 0);
    http_->set_keep_alive_max_count(l.keepAliveRequests);
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, "internal error");
    });
    addRoutes();
}

EsclServer::~EsclServer() { stop(); }

void EsclServer::addRoutes() {
    auto h = std::make_shared<Handlers>(Handlers{*this});
    const auto route = [h](void (Handlers::*method)(const httplib::Request&, httplib::Response&)) {
        return [h, method](const httplib::Request& req, httplib::Response& res) { ((*h).*method)(req, res); };
    };
    http_->Get("/eSCL/ScannerCapabilities", route(&Handlers::capabilities));
    http_->Get("/eSCL/ScannerStatus", route(&Handlers::status));
    http_->Post("/eSCL/ScanJobs", route(&Handlers::postJob));
    http_->Get(R"(/eSCL/ScanJobs/([0-9a-f-]{36})/NextDocument)", route(&Handlers::nextDocument));
    http_->Delete(R"(/eSCL/ScanJobs/([0-9a-f-]{36}))", route(&Handlers::deleteJob));
    http_->Get("/", route(&Handlers::webFile));
    http_->Get(R"(/([a-z_]+\.(?:css|png|js)))", route(&Handlers::webFile));
}

void EsclServer::addRoutes(const std::function<void(httplib::Server&)>& add) { add(*http_); }

bool EsclServer::bind(const std::string& host, uint16_t port, const std::string& urlHost) {
    const int bound = port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return false;
    port_ = static_cast<uint16_t>(bound);
    const std::string base = "http://" + urlHost + ":" + std::to_string(port_) + "/";
    description_.adminUrl = base;
    description_.iconUrl = base + "icon.png";
    return true;
}

void EsclServer::start() {
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() only reaches a server that runs: wait for it to.
    while (!http_->is_running()) std::this_thread::yield();
}

void EsclServer::stop() {
    if (!thread_.joinable()) return;
    http_->stop();
    thread_.join();
}

}  // namespace escl
