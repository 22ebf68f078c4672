/*
 * Decides from the head alone whether a request may be served. JudgeRequest applies its checks in
 * a fixed order and returns the first refusal: Host, then HEAD on NextDocument, then Origin and
 * Sec-Fetch-Site for methods that change state, then Content-Type for a new job. HostAllowed
 * reduces the Host value to a lower-case name with HostName, then accepts an IP literal,
 * localhost, the machine name or NAME.local, or a configured name.
 */
#include "escl/request_policy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace escl {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The name part of a Host field: [v6] or name, without the port. "" when
// the field is malformed.
std::string HostName(const std::string& host, bool& bracketed) {
    // "[fe80::1]:8080" gives "fe80::1" bracketed; "Scanner.Local.:80" gives "scanner.local";
    // "host:" and "[::1]x" give "".
    bracketed = !host.empty() && host.front() == '[';
    std::string name, port;
    if (bracketed) {
        const size_t close = host.find(']');
        if (close == std::string::npos) return "";
        name = host.substr(1, close - 1);
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return "";
        port = rest.empty() ? "" : rest.substr(1);
    } else {
        const size_t colon = host.find(':');
        name = host.substr(0, colon);
        port = colon == std::string::npos ? "" : host.substr(colon + 1);
        if (colon != std::string::npos && port.empty()) return "";
    }
    // A port must be all digits and at most five of them; its value is not checked.
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) || port.size() > 5)
        return "";
    name = Lower(name);
    if (!name.empty() && name.back() == '.') name.pop_back();  // the absolute form of a name
    return name;
}

bool IsIpLiteral(const std::string& name, bool bracketed) {
    unsigned char buffer[16];
    // Only IPv6 counts inside brackets and only IPv4 outside, so a bracketed name that is not IPv6
    // is refused at the caller's next step.
    if (bracketed) return ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
    return ::inet_pton(AF_INET, name.c_str(), buffer) == 1;
}

bool PathIs(const std::string& target, const std::string& path) {
    // The path must match exactly, or be followed by a query: "/eSCL/ScanJobs?x" matches,
    // "/eSCL/ScanJobsX" does not.
    return target == path || target.rfind(path + "?", 0) == 0;
}

bool IsNextDocument(const std::string& target) {
    // The job id must be a single segment without '/' or '?', and the whole target must match.
    static const std::regex nextDocument(R"(/eSCL/ScanJobs/[^/?]+/NextDocument(\?.*)?)");
    return std::regex_match(target, nextDocument);
}

bool ChangesState(const std::string& method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

}  // namespace

bool HostAllowed(const std::string& host, const HostPolicy& hosts) {
    bool bracketed = false;
    const std::string name = HostName(host, bracketed);
    if (name.empty()) return false;
    if (IsIpLiteral(name, bracketed)) return true;
    if (bracketed) return false;
    if (name == "localhost") return true;
    const std::string machine = Lower(hosts.machineName);
    if (!machine.empty() && (name == machine || name == machine + ".local")) return true;
    return std::any_of(hosts.allowedNames.begin(), hosts.allowedNames.end(),
                       [&](const std::string& allowed) { return Lower(allowed) == name; });
}

Verdict JudgeRequest(const RequestHead& head, const HostPolicy& hosts) {
    // HTTP/1.0 clients may leave Host out; what they reach is this machine.
    if (head.has("Host") && !HostAllowed(head.field("Host"), hosts))
        return {421, "this server does not answer to the name '" + head.field("Host") + "' (see --allow-host)"};
    if (head.method == "HEAD" && IsNextDocument(head.target))
        return {405, "a page is fetched with GET only; HEAD would start or end it"};
    if (ChangesState(head.method)) {
        const std::string origin = head.field("Origin");
        const std::string site = Lower(head.field("Sec-Fetch-Site"));
        if (head.has("Origin") && Lower(origin) != "http://" + Lower(head.field("Host")))
            return {403, "a request from another site's page may not change anything here"};
        if (head.has("Sec-Fetch-Site") && site != "same-origin" && site != "none")
            return {403, "a request from another site's page may not change anything here"};
    }
    if (head.method == "POST" && PathIs(head.target, "/eSCL/ScanJobs")) {
        const std::string type = Lower(head.field("Content-Type"));
        const std::string mime = type.substr(0, type.find(';'));
        // "Text/XML ; charset=utf-8" lowers, cuts at ';' and drops the trailing blank to give
        // "text/xml".
        const auto trimmed = mime.substr(0, mime.find_last_not_of(" \t") + 1);
        if (trimmed != "text/xml" && trimmed != "application/xml")
            return {415, "a scan job is given as XML (text/xml), not '" + head.field("Content-Type") + "'"};
    }
    return {};
}

}  // namespace escl
