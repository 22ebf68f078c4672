// One eSCL scanner on one HTTP port: the eSCL resources under /eSCL and the
// small web page at /. Every answer is built in memory or streamed from the
// scanner; no request reads or writes a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "escl/job_table.h"
#include "escl/page_sequence.h"
#include "escl/scanner_description.h"

namespace httplib {
class Server;
}

namespace escl {

struct ServerLimits {
    size_t threads = 8;           // requests handled at once
    size_t queued = 16;           // connections accepted and waiting for a thread
    int readTimeoutSeconds = 10;  // a client that sends nothing for this long is dropped
    int writeTimeoutSeconds = 30;
    size_t keepAliveRequests = 100;
};

class EsclServer {
public:
    // `jobs` is shared by the scanners of one device: one scan at a time.
    EsclServer(ScannerBackend& backend, JobTable& jobs, int scannerIndex, ServerLimits limits = {});
    ~EsclServer();
    EsclServer(const EsclServer&) = delete;
    EsclServer& operator=(const EsclServer&) = delete;

    // Binds `host`:`port` (0: a free port); false when it cannot. `urlHost`
    // is the name clients reach it by, for the URLs the server hands out.
    bool bind(const std::string& host, uint16_t port, const std::string& urlHost);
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
    struct Handlers;

    ScannerBackend& backend_;
    JobTable& jobs_;
    int scanner_;
    ServerLimits limits_;
    ScannerDescription description_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    uint16_t port_ = 0;
    std::atomic<uint64_t> refusedBusy_{0};
};

}  // namespace escl
