// Raw HTTP over loopback sockets for the tests that play clients, polite
// and hostile: requests written byte for byte, answers read as they come.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "tests/escl/serve_fixture.h"

namespace escl::test {

// One client connection over loopback, from the source address given
// (any of 127/8 is this machine), or over IPv6 to ::1. Every read and
// write is bounded in time.
class Connection {
public:
    explicit Connection(uint16_t port, const std::string& from = "127.0.0.1", std::chrono::seconds limit = kWatchdog) {
        const bool v6 = from.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval t{static_cast<time_t>(limit.count()), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            ::inet_pton(AF_INET6, from.c_str(), &a.sin6_addr);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            return;
        }
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Connection() { close(); }
    Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    // False once the server has closed the connection (or stopped reading).
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    int fd() const { return fd_; }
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

inline int StatusOf(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
    return std::atoi(response.c_str() + 9);
}

inline std::string Header(const std::string& response, const std::string& name) {
    const size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return response.substr(start, response.find("\r\n", start) - start);
}

// The body of a response sent in chunks, put together.
inline std::string ChunkedBody(const std::string& response) {
    std::string body;
    size_t at = response.find("\r\n\r\n");
    if (at == std::string::npos) return body;
    for (at += 4;;) {
        const size_t size = std::strtoul(response.c_str() + at, nullptr, 16);
        const size_t data = response.find("\r\n", at);
        if (size == 0 || data == std::string::npos || data + 2 + size > response.size()) return body;
        body.append(response, data + 2, size);
        at = data + 2 + size + 2;
    }
}

inline std::string Request(const std::string& method, const std::string& path, const std::string& body = "",
                           const std::string& type = "text/xml") {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty() || method == "POST")
        r += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The web page's form, as a browser on the page itself sends it.
inline std::string FormPost(const std::string& fields) {
    return Request("POST", "/scan", fields, "application/x-www-form-urlencoded");
}

// A ScanSettings document, for the glass unless `source` says Feeder (film).
inline std::string Settings(const std::string& mode, uint32_t dpi, const std::string& region, const std::string& format,
                            const std::string& source = "Platen") {
    return R"(<?xml version="1.0" encoding="UTF-8"?><scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm">)"
           "<pwg:Version>2.0</pwg:Version>" +
           region + "<pwg:InputSource>" + source + "</pwg:InputSource><scan:ColorMode>" + mode +
           "</scan:ColorMode><pwg:DocumentFormat>" + format + "</pwg:DocumentFormat><scan:XResolution>" +
           std::to_string(dpi) + "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
           "</scan:YResolution></scan:ScanSettings>";
}

// `settings` with line art's threshold set to `level`.
inline std::string WithThreshold(std::string settings, const std::string& level) {
    return settings.insert(settings.find("</scan:ScanSettings>"), "<scan:Threshold>" + level + "</scan:Threshold>");
}

inline std::string Region(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches"
           "</pwg:ContentRegionUnits><pwg:XOffset>" +
           std::to_string(x) + "</pwg:XOffset><pwg:YOffset>" + std::to_string(y) + "</pwg:YOffset><pwg:Width>" +
           std::to_string(w) + "</pwg:Width><pwg:Height>" + std::to_string(h) +
           "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>";
}

}  // namespace escl::test
