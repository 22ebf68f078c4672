// Progress of long work on stderr: when stderr is a terminal, or always
// when forced (a line per update then, for logs and pipes).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zrtscan {

class Progress {
public:
    Progress(std::string label, uint64_t total, bool quiet, bool force = false);
    ~Progress();
    void update(uint64_t done);
    void finish();

private:
    std::string label_;
    uint64_t total_;
    bool enabled_;
    bool terminal_;
    bool finished_ = false;
    bool firstDrawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace zrtscan
