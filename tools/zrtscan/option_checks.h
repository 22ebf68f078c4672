// Checks of option values that answer in the user's terms. CLI11's ranges
// print their bounds in full, and an open one ends at the largest double:
// a 300-digit number where "from 1" was meant.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zrtscan {

// A whole number of `least` or more; `what` says why, e.g. "frames are numbered from 1".
inline CLI::Validator WholeNumberFrom(long least, const std::string& what) {
    return CLI::Validator(
        [least, what](std::string& value) -> std::string {
            long number = 0;
            if (!CLI::detail::lexical_cast(value, number)) return value + " is not a whole number";
            return number < least ? value + ": " + what : std::string();
        },
        "N>=" + std::to_string(least));
}

}  // namespace zrtscan
