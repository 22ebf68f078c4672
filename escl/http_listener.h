// The server's front door: its own accept loop and request reader, so that
// the limits hold whatever a client sends, before any handler runs.
//
// - a request head must be complete within `headSeconds` of the wait for
//   it starting (a deadline, not a time-out that each byte restarts), and
//   stay within 64 KiB and 100 lines (431 otherwise);
// - a body may be at most 1 MiB after decoding, Content-Length or chunked
//   alike (413 as soon as that is known, without reading the rest), and
//   the bodies held at once share one budget (503 beyond it);
// - each client address may hold only `perAddress` connections, and the
//   server `total` (503 beyond either), so a few slow clients cannot use
//   up what the others need; every connection has a thread of its own;
// - the kernel's queue of connections not yet accepted holds `backlog`.
//
// A request that passes is handed on whole (head and decoded body, from
// memory) with the connection to write the answer to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "escl/request_head.h"

namespace escl {

struct ConnectionLimits {
    HeadLimits head;
    int headSeconds = 10;
    int bodySeconds = 30;
    int writeSeconds = 30;
    size_t perAddress = 16;
    size_t total = 512;
    size_t bodyBudget = 16 << 20;
    int backlog = 512;
    size_t keepAliveRequests = 100;
};

struct Endpoint {
    std::string address;  // IPv4 dotted, or IPv6 (an IPv4-mapped one as IPv4)
    int port = 0;
};

// One accepted connection, as the handler writes to it.
class Connection {
public:
    Connection(int fd, Endpoint peer, Endpoint local, int writeSeconds);
    // Writes all of `data`; false once the client is gone or stalls past
    // the write time-out.
    bool write(const char* data, size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    bool writable() const;
    // A short answer that ends the connection (refusals).
    void refuse(int status, const std::string& why, const char* extraHeaders = "");
    int fd() const { return fd_; }
    const Endpoint& peer() const { return peer_; }
    const Endpoint& local() const { return local_; }

private:
    int fd_;
    Endpoint peer_, local_;
    int writeSeconds_;
};

struct HandedOn {
    RequestHead head;
    std::string body;
    bool lastOnConnection = false;  // the answer must close the connection
};

class HttpListener {
public:
    // Serves one request; returns whether the connection may carry another.
    using Handler = std::function<bool(HandedOn& request, Connection& connection)>;

    HttpListener(ConnectionLimits limits, Handler handler);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // "" or "::": every interface, IPv6 and IPv4 (IPv4 alone where the
    // machine has no IPv6); "0.0.0.0": every IPv4 interface; else one
    // address. Port 0 takes a free port. False when it cannot, with `why`.
    bool bind(const std::string& host, uint16_t port, std::string& why);
    uint16_t port() const { return port_; }
    void start();
    // Stops accepting, ends every connection and waits for their threads.
    void stop();
    size_t open() const;

private:
    void acceptLoop();
    void serve(int fd, Endpoint peer, Endpoint local);
    void serveRequests(Connection& connection);
    bool reserveBody(size_t bytes);
    void releaseBody(size_t bytes);

    ConnectionLimits limits_;
    Handler handler_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable allClosed_;
    std::map<int, std::string> connections_;  // fd -> peer address
    std::map<std::string, size_t> perAddress_;
    size_t bodyBytes_ = 0;
    bool stopping_ = false;
};

}  // namespace escl
