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

// `state`: Idle, Processing (some job of either scanner holds the device)
// or Stopped (the device is gone). `jobs`: those the asking client may see.
std::string StatusXml(const ScannerDescription& d, const char* state, const std::vector<JobSnapshot>& jobs);

// The size of a job's pages as the client will receive them.
struct ImageInfo {
    uint32_t width = 0, height = 0, bytesPerLine = 0;
};
std::string ScanImageInfoXml(const JobSnapshot& job, const ImageInfo& info);

}  // namespace escl
