// One eSCL scanner on one HTTP port: the eSCL resources under /eSCL and the
// small web page at /. Every answer is built in memory or streamed from the
// scanner; no request reads or writes a file.
//
// Requests come in through the server's own front door (HttpListener: the
// limits on heads, bodies, time and connections), are judged by the
// request policy (Host, Origin, methods, content type), and only then are
// routed and answered by cpp-httplib, which is handed each request whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "escl/http_listener.h"
#include "escl/job_table.h"
#include "escl/page_sequence.h"
#include "escl/request_policy.h"
#include "escl/scanner_description.h"

namespace httplib {
class Server;
}

namespace escl {

class Router;

struct ServerLimits {
    ConnectionLimits connections;
    HostPolicy hosts;
};

class EsclServer {
public:
    // `jobs` is shared by the scanners of one device: one scan at a time.
    EsclServer(ScannerBackend& backend, JobTable& jobs, int scannerIndex, ServerLimits limits = {});
    ~EsclServer();
    EsclServer(const EsclServer&) = delete;
    EsclServer& operator=(const EsclServer&) = delete;

    // Binds `host`:`port` (0: a free port; "" or "::" every interface,
    // IPv6 and IPv4); false when it cannot, with bindError() saying why.
    // `urlHost` is the name clients reach it by, for the URLs in its
    // description.
    bool bind(const std::string& host, uint16_t port, const std::string& urlHost);
    const std::string& bindError() const { return bindError_; }
    uint16_t port() const { return port_; }
    // The description with the URLs of this server filled in.
    const ScannerDescription& description() const { return description_; }
    // Jobs turned away because another held the scanner.
    uint64_t refusedBusy() const { return refusedBusy_; }
    // More routes beside eSCL's (the web app's API), added before start().
    void addRoutes(const std::function<void(httplib::Server&)>& add);
    // Serves on a thread of its own until stop().
    void start();
    void stop();

private:
    void addRoutes();
    bool handle(HandedOn& request, Connection& connection);
    struct Handlers;

    ScannerBackend& backend_;
    JobTable& jobs_;
    int scanner_;
    ServerLimits limits_;
    ScannerDescription description_;
    std::unique_ptr<Router> http_;
    HttpListener listener_;
    uint16_t port_ = 0;
    std::string bindError_;
    std::atomic<uint64_t> refusedBusy_{0};
};

}  // namespace escl
