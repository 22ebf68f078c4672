/*
 * Draws a progress line on standard error showing lines done, rate and time left. Updates are
 * throttled by update, and finish closes the line; the destructor also calls finish.
 */
#include "tools/zrtscan/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zrtscan {

Progress::Progress(std::string label, uint64_t total, bool quiet, bool force)
    : label_(std::move(label)),
      total_(total),
      enabled_(force || (!quiet && ::isatty(STDERR_FILENO))),
      terminal_(::isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // A terminal redraws one line ten times a second; a pipe or log gets a
    // line a second, and always the first and the last.
    const auto every = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    // A draw is skipped only when one was already drawn, the work is unfinished and the interval
    // has not passed, so the first and final counts always print.
    if (firstDrawn_ && done < total_ && now - lastDraw_ < every) return;
    firstDrawn_ = true;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? done / seconds : 0.0;
    // Time left is the remaining lines over the average rate since start: 500 of 1000 lines after
    // 5 s gives 100 lines/s and 5 s left.
    const double left = rate > 0 && total_ > done ? (total_ - done) / rate : 0.0;
    std::fprintf(stderr,
                 terminal_ ? "\r%s: %llu/%llu lines, %.0f lines/s, %.0f s left   "
                           : "%s: %llu/%llu lines, %.0f lines/s, %.0f s left\n",
                 label_.c_str(), static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), rate,
                 left);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!enabled_ || finished_) return;
    finished_ = true;
    // On a terminal the last redrawn line still lacks its newline; finished_ keeps a second call,
    // such as the destructor's, from adding another.
    if (terminal_) std::fprintf(stderr, "\n");
}

}  // namespace zrtscan
