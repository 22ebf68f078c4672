// Failures the tool side reports: the message for the user and the exit
// code (1 a failure, 2 a request that cannot be met as asked). Every room of
// the tool side throws it and the front ends catch it, so it lives in the
// lowest room.
#pragma once

#include <stdexcept>
#include <string>

namespace zrt {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitCode = 1)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

}  // namespace zrt
