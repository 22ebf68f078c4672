// Identifiers of scanners and jobs.
#pragma once

#include <string>

namespace escl {

// A random (version 4) UUID, for a job.
std::string NewUuid();

// A UUID that stays the same for the same `seed`, for a scanner: clients
// recognise a scanner they used before by it.
std::string StableUuid(const std::string& seed);

}  // namespace escl
