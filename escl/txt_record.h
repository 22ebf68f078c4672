// The DNS-SD TXT record of an eSCL scanner (`_uscan._tcp`).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "escl/scanner_description.h"

namespace escl {

using TxtRecord = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kServiceType = "_uscan._tcp";

TxtRecord BuildTxtRecord(const ScannerDescription& d);

// "key=value" strings as they go on the wire; a TXT string holds at most
// 255 bytes, so a longer value is cut (at a character boundary).
std::vector<std::string> TxtStrings(const TxtRecord& record);

}  // namespace escl
