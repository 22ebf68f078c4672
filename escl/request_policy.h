// Who may ask what of the server, judged from a request's head alone
// before it reaches a handler.
//
// - Host must name this machine: an IP literal, localhost, the host name,
//   NAME.local, or a name the owner allowed (--allow-host); otherwise 421.
//   A page on another site that a DNS name was re-pointed at this machine
//   therefore cannot read from it.
// - GET and HEAD change nothing, with one exception eSCL itself makes:
//   GET NextDocument, which scans. HEAD on it is 405 (a probe must not
//   start or end a page).
// - A request that changes state (POST, PUT, DELETE, PATCH) from a browser
//   must come from the server's own page: an Origin that is not
//   http://HOST of the request, or a Sec-Fetch-Site other than same-origin
//   or none, gets 403. Browsers send one or both with every such request,
//   forms and no-cors fetches included; network clients send neither and
//   pass. Any JSON API added later is protected by the same check, with
//   no token to hand out.
// - A new scan job is XML (text/xml or application/xml); else 415.
#pragma once

#include <string>
#include <vector>

#include "escl/request_head.h"

namespace escl {

struct HostPolicy {
    std::string machineName;                // gethostname(); "" for none
    std::vector<std::string> allowedNames;  // --allow-host
};

struct Verdict {
    int status = 0;  // 0: serve it
    std::string why;
};

Verdict JudgeRequest(const RequestHead& head, const HostPolicy& hosts);

// Whether `host` (a Host field, with or without its port) names this
// machine as the policy above says.
bool HostAllowed(const std::string& host, const HostPolicy& hosts);

}  // namespace escl
