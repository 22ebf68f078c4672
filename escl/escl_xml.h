// The XML documents the server answers with.
#pragma once

#include <string>
#include <vector>

#include "escl/job_table.h"
#include "escl/scanner_description.h"

namespace escl {

inline constexpr const char* kScanNamespace = "http://schemas.hp.com/imaging/escl/2011/05/03";
inline constexpr const char* kPwgNamespace = "http://www.pwg.org/schemas/2010/12/sm";
inline constexpr const char* kEsclVersion = "2.63";

std::string CapabilitiesXml(const ScannerDescription& d);

// `busy`: some job of either scanner holds the device.
std::string StatusXml(const ScannerDescription& d, bool busy, const std::vector<JobSnapshot>& jobs);

}  // namespace escl
