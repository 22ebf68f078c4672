// The web app's own JSON API beside /eSCL, under /api: the scanner's state
// and choices, a preview, scans that run in the background and report
// their progress, their files, documents of several pages as one PDF, and
// for film the frames developed from the strip.
//
// Scans hold the scanner through the job table the eSCL side uses, so a
// web scan and a network client's job never run at once. What a client
// scanned is its own: another address sees no trace of it. Nothing changes
// on GET; every POST must come from the page itself (same origin, JSON).
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <thread>
#include <vector>

#include "escl/job_table.h"
#include "escl/scanner_description.h"
#include "escl/web_device.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace escl {

struct WebApiLimits {
    size_t keptBytes = 192u << 20;  // results held in memory, all clients together
    size_t keptScans = 64;
    // A page or frame is held whole in memory while it is made: larger ones
    // are refused before they start (a scanning program streams them).
    size_t pictureBytes = 160u << 20;
    size_t documentPages = 100;
    size_t framesPerScan = 64;
};

class WebApi {
public:
    // `otherPort`: the port of the device's other scanner (film beside
    // glass, glass beside film), 0 for none.
    WebApi(WebDevice& device, JobTable& jobs, int scanner, const ScannerDescription& description, int otherPort,
           WebApiLimits limits = {});
    ~WebApi();
    WebApi(const WebApi&) = delete;
    WebApi& operator=(const WebApi&) = delete;

    void addRoutes(httplib::Server& server);

    struct Scan;
    struct Client;

private:
    void state(const httplib::Request& req, httplib::Response& res);
    void preview(const httplib::Request& req, httplib::Response& res);
    void previewImage(const httplib::Request& req, httplib::Response& res);
    void startScan(const httplib::Request& req, httplib::Response& res);
    void startPhotos(const httplib::Request& req, httplib::Response& res);
    void start(const httplib::Request& req, httplib::Response& res, bool photos);
    void scanState(const httplib::Request& req, httplib::Response& res);
    void scanFile(const httplib::Request& req, httplib::Response& res);
    void thumbnail(const httplib::Request& req, httplib::Response& res);
    void fileThumbnail(const httplib::Request& req, httplib::Response& res);
    void cancelScan(const httplib::Request& req, httplib::Response& res);
    void developPreview(const httplib::Request& req, httplib::Response& res);
    void document(const httplib::Request& req, httplib::Response& res);

    struct Plan;
    std::string readPlan(const httplib::Request& req, const nlohmann::json& body, Plan& plan, int& status);
    void work(Scan& scan, const std::shared_ptr<Job>& held, const Plan& plan);
    std::shared_ptr<Scan> findScan(const std::string& id, const std::string& owner);
    Client& client(const std::string& owner);
    void evict();
    bool film() const { return description_.input == InputKind::Feeder; }

    WebDevice& device_;
    JobTable& jobs_;
    int scanner_;
    ScannerDescription description_;
    int otherPort_;
    WebApiLimits limits_;
    std::mutex mutex_;  // scans_, clients_, lastFailure_
    // One text recognition at a time: each holds its languages' models.
    std::mutex recognising_;
    std::vector<std::shared_ptr<Scan>> scans_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::string lastFailure_;
    std::vector<std::thread> workers_;
};

}  // namespace escl
