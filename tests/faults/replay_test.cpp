// The same calls replay the same session, whatever else the host is doing:
// virtual time moves only when no thread of the session can run, so a
// reader thread kept off the processor cannot make the scanner look slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/faults/session.h"

namespace zrt::test {
namespace {

// Keeps every core of the host busy until it goes out of scope.
class HostLoad {
public:
    HostLoad() {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            threads_.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
            });
        }
    }
    ~HostLoad() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Replay {
    SessionResult result;
    std::vector<Exchange> exchanges;
};

// Open, power-up, film calibration and a scan read by the reader thread, on
// a high-speed scanner with a noisy sensor (its noise comes from the seed).
Replay RunOnce() {
    sim::SimOptions options = Session::defaultOptions();
    options.usb = 2;
    options.noise = 1.0;
    options.seed = 7;
    Session session(options);
    Replay replay;
    replay.result = session.run(nullptr);
    replay.exchanges = session.exchanges();
    session.end();
    return replay;
}

TEST(Replay, ASessionUnderLoadRepeatsEveryExchangeAtTheSameVirtualTime) {
    // The engine keeps what it learnt of the scanner for the process's life
    // (register shadows, the shared block): the first session of a process
    // starts from less than the next ones. Both compared runs follow one.
    RunOnce();
    const Replay quiet = RunOnce();
    ASSERT_TRUE(quiet.result.complete) << (quiet.result.problems.empty() ? "" : quiet.result.problems[0]);
    Replay busy;
    {
        HostLoad load;
        busy = RunOnce();
    }
    ASSERT_TRUE(busy.result.complete);

    for (size_t i = 0; i < std::min(quiet.exchanges.size(), busy.exchanges.size()); ++i) {
        const Exchange& a = quiet.exchanges[i];
        const Exchange& b = busy.exchanges[i];
        ASSERT_TRUE(a.atNs == b.atNs && a.kind == b.kind && a.reg == b.reg && a.size == b.size &&
                    a.digest == b.digest && a.failed == b.failed)
            << "exchange " << i << " differs: " << DescribeExchange(a) << " at " << a.atNs << " ns, "
            << DescribeExchange(b) << " at " << b.atNs << " ns";
    }
    EXPECT_EQ(quiet.exchanges.size(), busy.exchanges.size());
    EXPECT_EQ(quiet.result.virtualMs, busy.result.virtualMs);
    EXPECT_EQ(quiet.result.image, busy.result.image);
}

}  // namespace
}  // namespace zrt::test
