#include "escl/server.h"

#include <httplib.h>

#include <atomic>

#include "escl/bounded_pool.h"
#include "escl/escl_xml.h"
#include "escl/web_page.h"
#include "imageio/file_format.h"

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
// `onlyPage`: the job ends with this page, whatever else it could give (the
// web form's download of a film job: one frame, and the scanner free again).
void StreamPage(JobTable& jobs, const std::shared_ptr<Job>& job, httplib::Response& res, bool onlyPage = false) {
    auto run = std::make_shared<PageRun>();
    run->job = job;
    run->jobs = &jobs;
    const std::string mime = job->settings.documentFormat;
    res.set_chunked_content_provider(
        mime,
        [run, onlyPage](size_t, httplib::DataSink& sink) {
            bool clientGone = false;
            PageOutput out{[&](const char* data, size_t size) {
                               if (!clientGone && !sink.write(data, size)) clientGone = true;
                               return !clientGone;
                           },
                           [&] { return run->job->stop.load(); }};
            try {
                run->job->pages->writeNext(out);
                if (clientGone) throw PageError("the client went away");
                const bool more = !onlyPage && run->job->pages->hasNext();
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

std::string ExtensionOf(const std::string& mime) {
    const auto type = zrt::imageio::FileTypeFromMime(mime).value_or(zrt::imageio::FileType::Jpeg);
    return std::string(zrt::imageio::FormatOf(type).extension);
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

    void index(const httplib::Request&, httplib::Response& res) {
        res.set_content(
            RenderIndex(s.description_, s.jobs_.busy(), s.jobs_.snapshot(s.scanner_), s.backend_.offersPreview()),
            "text/html; charset=utf-8");
    }

    // The web page's form: one page, straight back as a download.
    void download(const httplib::Request& req, httplib::Response& res) {
        ScanSettings settings;
        settings.inputSource = s.description_.input == InputKind::Platen ? "Platen" : "Feeder";
        settings.colorMode = req.get_param_value("mode");
        settings.documentFormat = req.get_param_value("format");
        const std::string dpi = req.get_param_value("resolution");
        if (dpi.empty() || dpi.size() > 5 || dpi.find_first_not_of("0123456789") != std::string::npos)
            return Refuse(res, 400, "resolution must be a whole number");
        settings.xResolution = settings.yResolution = static_cast<uint32_t>(std::stoul(dpi));
        const auto job = startJob(settings, res);
        if (!job || !startPage(job, res)) return;
        res.set_header("Content-Disposition",
                       std::string("attachment; filename=\"scan.") + ExtensionOf(job->settings.documentFormat) + "\"");
        StreamPage(s.jobs_, job, res, true);
    }

    void preview(const httplib::Request&, httplib::Response& res) {
        if (!s.backend_.offersPreview()) return Refuse(res, 404, "no preview here");
        // A preview is a scan: none while a job holds the scanner.
        if (s.jobs_.busy()) return Refuse(res, 503, "the scanner is busy");
        try {
            const std::string png = s.backend_.previewPng();
            if (png.empty()) return Refuse(res, 404, "no preview here");
            res.set_content(png, "image/png");
        } catch (const std::exception& e) {
            Refuse(res, 500, e.what());
        }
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
    http_->Get("/", route(&Handlers::index));
    http_->Get("/scan", route(&Handlers::download));
    http_->Get("/preview.png", route(&Handlers::preview));
    http_->Get(R"(/(style\.css|icon\.png))", [](const httplib::Request& req, httplib::Response& res) {
        const WebFile file = FindWebFile(req.matches[1].str());
        res.set_content(std::string(file.content), file.mime);
    });
}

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
