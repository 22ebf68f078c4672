/*
 * Accepts TCP connections and reads HTTP/1.1 requests under fixed limits before any handler runs.
 * One accept thread polls the listening socket together with an eventfd that stop writes to wake
 * it. Each admitted connection gets a detached thread that runs serve, which loops in
 * serveRequests: it reads a head, reserves room in the shared body budget, reads the body by
 * length or by chunks, and hands the request to the handler. The mutex guards the connection map,
 * the per-address counts, the body budget and the stopping flag; stop waits on allClosed_ until
 * every serve thread has removed its own entry.
 */
#include "escl/http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace escl {

namespace {

using Clock = std::chrono::steady_clock;

// Reason phrase for the status line; a code outside this list gets "Error".
const char* Reason(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// `extraHeaders` must be complete header lines, each ending in CRLF, such as "Retry-After: 1\r\n".
// Content-Length counts the added newline, so "busy" gives a length of 5.
std::string Response(int status, const std::string& why, const char* extraHeaders) {
    const std::string body = why + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
           "\r\nContent-Type: text/plain\r\nConnection: close\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Rounded up: a wait that ends has reached its deadline.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, which callers treat as expired. The cap keeps the count
    // within an int for poll, and rounding up turns 1.2 ms left into 2.
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

Endpoint EndpointOf(const sockaddr_storage& a) {
    Endpoint e;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        e.port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        // A client reaching a dual-stack socket over IPv4 is the IPv4
        // address it is, for the job table as for the log.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        e.port = ntohs(v6.sin6_port);
    }
    // An address family other than IPv4 or IPv6 leaves the address empty and the port 0.
    e.address = text;
    return e;
}

// If getsockname fails, the zeroed storage has no family, and the result is the empty endpoint.
Endpoint LocalOf(int fd) {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return EndpointOf(a);
}

// Reads what has arrived, waiting until `deadline`; false at the end of the
// connection, an error or the deadline.
bool ReadMore(int fd, std::string& buffer, Clock::time_point deadline) {
    char block[16384];
    for (;;) {
        // Each call appends what one recv returns, at most 16 KiB, and returns at once. Callers
        // loop until they have enough.
        const ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n > 0) {
            buffer.append(block, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // Sockets are non-blocking (accept4 sets SOCK_NONBLOCK), so "no data yet" arrives as
        // EAGAIN and leads to the poll below. A readable poll loops back to recv, where a hang-up
        // then shows as 0, meaning false.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLIN, 0};
        const int wait = MillisecondsUntil(deadline);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0) return false;
    }
}

}  // namespace

Connection::Connection(int fd, Endpoint peer, Endpoint local, int writeSeconds)
    : fd_(fd), peer_(std::move(peer)), local_(std::move(local)), writeSeconds_(writeSeconds) {}

// The whole buffer shares one deadline, set when the call begins.
bool Connection::write(const char* data, size_t size) {
    const auto deadline = Clock::now() + std::chrono::seconds(writeSeconds_);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure rather than a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The deadline is per write: a client that reads slowly but steadily
        // is served, one that stops reading is let go.
        pollfd p{fd_, POLLOUT, 0};
        const int wait = MillisecondsUntil(deadline);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0) return false;
    }
    return true;
}

// Waits up to the write time-out for room to send; an error or hang-up on the socket counts as not
// writable.
bool Connection::writable() const {
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, writeSeconds_ * 1000) == 1 && !(p.revents & (POLLERR | POLLHUP));
}

void Connection::refuse(int status, const std::string& why, const char* extraHeaders) {
    write(Response(status, why, extraHeaders));
    // Close gently: what the client still sends is read and dropped for a
    // moment, so that the refusal is not lost to a reset.
    ::shutdown(fd_, SHUT_WR);
    std::string drain;
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    // Drains in 16 KiB reads until the client closes, 500 ms pass or 1 MiB has been discarded,
    // whichever comes first; the buffer is cleared after each read so it never holds more than one
    // block.
    for (size_t total = 0; total < (1u << 20) && ReadMore(fd_, drain, until); drain.clear()) total += drain.size();
}

HttpListener::HttpListener(ConnectionLimits limits, Handler handler) : limits_(limits), handler_(std::move(handler)) {}

// stop runs before the listening socket is closed, so the accept thread is no longer polling it.
HttpListener::~HttpListener() {
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
}

bool HttpListener::bind(const std::string& host, uint16_t port, std::string& why) {
    const bool everywhere = host.empty() || host == "::";
    const auto tryBind = [&](int family, const sockaddr* address, socklen_t size) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        const int one = 1, zero = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // For the wildcard bind, V6ONLY is turned off so one socket also takes IPv4 clients as
        // mapped addresses; a specific IPv6 address gets V6ONLY and serves IPv6 only.
        if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, everywhere ? &zero : &one, sizeof one);
        if (::bind(fd, address, size) != 0 || ::listen(fd, limits_.backlog) != 0) {
            why = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        return fd;
    };
    int fd = -1;
    if (everywhere) {
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(port);
        fd = tryBind(AF_INET6, reinterpret_cast<sockaddr*>(&any6), sizeof any6);
        if (fd < 0) {
            // A machine without IPv6 still serves IPv4.
            sockaddr_in any4{};
            any4.sin_family = AF_INET;
            any4.sin_addr.s_addr = htonl(INADDR_ANY);
            any4.sin_port = htons(port);
            fd = tryBind(AF_INET, reinterpret_cast<sockaddr*>(&any4), sizeof any4);
        }
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0) {
            why = ::gai_strerror(error);
            return false;
        }
        for (addrinfo* a = found; a && fd < 0; a = a->ai_next) fd = tryBind(a->ai_family, a->ai_addr, a->ai_addrlen);
        ::freeaddrinfo(found);
    }
    if (fd < 0) return false;
    listenFd_ = fd;
    // Read back from the socket so that port 0 reports the port the kernel chose.
    port_ = static_cast<uint16_t>(LocalOf(fd).port);
    return true;
}

// Needs a successful bind first, because the accept loop polls listenFd_.
void HttpListener::start() {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void HttpListener::stop() {
    // A listener that was never started has nothing to stop, so the destructor can call this
    // safely.
    if (!acceptThread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    acceptThread_.join();
    std::unique_lock lock(mutex_);
    // Every connection's reads and writes fail at once; their threads end.
    for (const auto& [fd, address] : connections_) ::shutdown(fd, SHUT_RDWR);
    // Each serve thread erases its entry and notifies, so this returns once the last detached
    // thread has finished with its descriptor.
    allClosed_.wait(lock, [&] { return connections_.empty(); });
    ::close(wakeFd_);
    wakeFd_ = -1;
}

size_t HttpListener::open() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

void HttpListener::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        // Any event on the wake descriptor ends the loop, even when a connection is also pending.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors: let the queue wait rather than spin.
            if (errno == EMFILE || errno == ENFILE) ::poll(p + 1, 1, 100);
            continue;
        }
        Endpoint from = EndpointOf(peer);
        bool admitted = false;
        {
            std::lock_guard lock(mutex_);
            // operator[] creates a zero count for a new address. If the connection is refused
            // while that count is still zero, the entry is erased so refused addresses do not
            // accumulate. With perAddress 16, the 17th concurrent connection from one address is
            // refused.
            size_t& mine = perAddress_[from.address];
            if (!stopping_ && mine < limits_.perAddress && connections_.size() < limits_.total) {
                ++mine;
                connections_[fd] = from.address;
                admitted = true;
            } else if (mine == 0) {
                perAddress_.erase(from.address);
            }
        }
        if (!admitted) {
            // A short answer without waiting on the client: the queue moves on.
            const std::string busy = Response(503, "too many connections from your address", "Retry-After: 1\r\n");
            (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        // The thread owns the descriptor from here on, and stop waits for it through connections_
        // rather than by joining.
        std::thread([this, fd, from = std::move(from)] { serve(fd, from, LocalOf(fd)); }).detach();
    }
}

void HttpListener::serve(int fd, Endpoint peer, Endpoint local) {
    {
        Connection connection(fd, peer, local, limits_.writeSeconds);
        serveRequests(connection);
    }
    // The close and the erase happen under the mutex that guards admission. Otherwise accept4
    // could reuse the number, a new connection could be stored under it, and this erase would
    // remove the new connection's entry.
    std::lock_guard lock(mutex_);
    ::close(fd);
    connections_.erase(fd);
    if (--perAddress_[peer.address] == 0) perAddress_.erase(peer.address);
    allClosed_.notify_all();
}

// Chunked bodies reserve the full per-body cap, because their size is unknown in advance. The
// budget therefore fits bodyBudget / maxBodyBytes of them at once.
bool HttpListener::reserveBody(size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bodyBytes_ + bytes > limits_.bodyBudget) return false;
    bodyBytes_ += bytes;
    return true;
}

void HttpListener::releaseBody(size_t bytes) {
    std::lock_guard lock(mutex_);
    bodyBytes_ -= bytes;
}

void HttpListener::serveRequests(Connection& connection) {
    const int fd = connection.fd();
    std::string buffer;  // what has arrived and is not yet handed on
    for (size_t served = 0; served < limits_.keepAliveRequests; ++served) {
        // The head: complete within its deadline, and within its limits.
        const auto headDeadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
        HeadScan scan;
        int status = 0;
        size_t end = 0;
        // FindHeadEnd returns 0 until the blank line arrives. `scan` carries its progress between
        // calls, and `status` is set once a limit is broken.
        while ((end = FindHeadEnd(buffer, limits_.head, scan, status)) == 0) {
            if (status) return connection.refuse(status, "the request head is too large or has too many lines");
            if (!ReadMore(fd, buffer, headDeadline)) {
                // Between requests, silence is a client that is done; mid-head it is too slow.
                if (Clock::now() >= headDeadline && !buffer.empty())
                    connection.refuse(408, "the request head did not arrive in time");
                return;
            }
        }
        HandedOn request;
        std::string why;
        if (status = ParseRequestHead(std::string_view(buffer).substr(0, end), limits_.head, request.head, why); status)
            return connection.refuse(status, why);
        // Whatever follows the head stays in the buffer: the body, or the next pipelined request.
        buffer.erase(0, end);

        // The body, within the limit and the budget of bodies held at once.
        const size_t reserve = request.head.body == BodyKind::Chunked ? limits_.head.maxBodyBytes
                                                                      : static_cast<size_t>(request.head.contentLength);
        if (request.head.body != BodyKind::None && !reserveBody(reserve))
            return connection.refuse(503, "the server is busy reading other requests", "Retry-After: 1\r\n");
        struct Release {
            HttpListener* self;
            size_t bytes;
            ~Release() {
                if (bytes) self->releaseBody(bytes);
            }
        } release{this, request.head.body != BodyKind::None ? reserve : 0};
        // 100 Continue is sent only when a body is expected; if that write fails, the connection
        // ends.
        if (request.head.expectContinue && request.head.body != BodyKind::None &&
            !connection.write("HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        // One deadline covers the whole body, however many reads it takes.
        const auto bodyDeadline = Clock::now() + std::chrono::seconds(limits_.bodySeconds);
        if (request.head.body == BodyKind::Length) {
            while (buffer.size() < request.head.contentLength)
                if (!ReadMore(fd, buffer, bodyDeadline))
                    return connection.refuse(408, "the body did not arrive in time");
            // Only Content-Length bytes are taken, and any bytes beyond them stay for the next
            // request.
            request.body = buffer.substr(0, reserve);
            buffer.erase(0, reserve);
        } else if (request.head.body == BodyKind::Chunked) {
            ChunkedDecoder decoder(limits_.head.maxBodyBytes);
            for (;;) {
                size_t used = 0;
                const ChunkedDecoder::Result result = decoder.feed(buffer, used);
                // Consumed input is dropped even on an error. After Done, the leftover bytes
                // belong to the next request.
                buffer.erase(0, used);
                if (result == ChunkedDecoder::Result::Done) break;
                if (result == ChunkedDecoder::Result::TooLarge)
                    return connection.refuse(413, "the request body is too large");
                if (result == ChunkedDecoder::Result::Malformed)
                    return connection.refuse(400, "a malformed chunked body");
                if (!ReadMore(fd, buffer, bodyDeadline))
                    return connection.refuse(408, "the body did not arrive in time");
            }
            request.body = decoder.body();
        }
        // With a keep-alive limit of 100, the request at served = 99 is the 100th, and it is
        // marked last.
        request.lastOnConnection = served + 1 == limits_.keepAliveRequests;
        if (!handler_(request, connection)) return;
        // A pipelined request may follow without a wait; or a slow one.
        if (buffer.size() > limits_.head.maxHeadBytes + limits_.head.maxBodyBytes) return;
    }
}

}  // namespace escl
