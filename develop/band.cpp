/*
 * Spreads independent indexed calls over threads, each taking the next unclaimed index from one
 * shared atomic counter.
 */
#include "develop/band.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace zrt::develop {

void ParallelFor(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& work) {
    // Clamped to [1, count]: zero calls or one thread runs the loop in order on the caller's
    // thread.
    threads = std::max(1u, std::min(threads, count));
    if (threads == 1) {
        for (uint32_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<uint32_t> next{0};
    const auto run = [&] {
        for (uint32_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (uint32_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& t : helpers) t.join();
}

}  // namespace zrt::develop
