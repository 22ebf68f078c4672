// Virtual time in turns: threads on the virtual scanner run one at a time,
// and time moves on only when none of them can run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "sim/virtual_clock.h"

namespace zrt::sim::test {
namespace {

// A clock over a plain counter, installed for the fixture's life.
class VirtualClockTest : public ::testing::Test {
protected:
    VirtualClockTest() : clock([this](uint64_t ns) { nowNs += ns; }, [this] { return nowNs.load(); }) {
        clock.open();
        platform::InstallClock(&clock);
    }
    ~VirtualClockTest() override {
        platform::InstallClock(nullptr);
        clock.close();
        VirtualClock::setStallHandler(nullptr);
    }

    std::atomic<uint64_t> nowNs{0};
    VirtualClock clock;
};

// Wake-ups come in the order of their times, threads due at the same time
// in the order they were started, whatever the host does meanwhile.
TEST_F(VirtualClockTest, SleepersWakeInTheOrderOfTheirTimesThenOfTheirStart) {
    std::vector<std::string> log;
    auto sleeper = [&](const char* name, uint32_t ms, int times) {
        return [&log, name, ms, times] {
            for (int i = 0; i < times; ++i) {
                platform::SleepMs(ms);
                log.push_back(name + std::to_string(platform::NowMs()));
            }
        };
    };
    platform::Thread a, b;
    ASSERT_TRUE(a.start("a", sleeper("a", 10, 5)));
    ASSERT_TRUE(b.start("b", sleeper("b", 15, 3)));
    a.join();
    b.join();
    EXPECT_EQ(log, (std::vector<std::string>{"a10", "b15", "a20", "a30", "b30", "a40", "b45", "a50"}));
}

// While one thread runs, another's sleep does not move time on, however
// long the running one keeps the processor.
TEST_F(VirtualClockTest, TimeStandsWhileAThreadRuns) {
    uint64_t before = 0, after = 0;
    platform::Thread busy, sleeper;
    ASSERT_TRUE(busy.start("busy", [&] {
        before = platform::NowMs();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (std::chrono::steady_clock::now() < until) {}
        after = platform::NowMs();
    }));
    ASSERT_TRUE(sleeper.start("sleeper", [] {
        for (int i = 0; i < 100; ++i) platform::SleepMs(1);
    }));
    busy.join();
    sleeper.join();
    EXPECT_EQ(before, after);
    EXPECT_EQ(platform::NowMs(), 100u);
}

// A wait for a lock is a wait like a sleep: the holder's sleep ends, it lets
// go, and the waiter takes the lock at the holder's time.
TEST_F(VirtualClockTest, AWaitForALockEndsWhenTheHolderLetsGo) {
    platform::Mutex mutex;
    platform::Thread holder;
    ASSERT_TRUE(holder.start("holder", [&] {
        std::lock_guard<platform::Mutex> lock(mutex);
        platform::SleepMs(100);
    }));
    platform::SleepMs(1);  // the holder takes the lock first
    uint64_t tookAt = 0;
    {
        std::lock_guard<platform::Mutex> lock(mutex);
        tookAt = platform::NowMs();
    }
    holder.join();
    EXPECT_EQ(tookAt, 100u);
}

// Two threads waiting for each other: the clock names both waits, then the
// handler's way out lets the test end.
TEST_F(VirtualClockTest, AStallIsReportedWithEveryThreadAndItsWait) {
    clock.setStallLimit(std::chrono::milliseconds(0));
    std::atomic<bool> released{false};
    std::string report;
    std::mutex reportMutex;
    VirtualClock::setStallHandler([&](const std::string& text) {
        {
            std::lock_guard<std::mutex> lock(reportMutex);
            report = text;
        }
        released = true;
        clock.notifyWaiters();
    });
    platform::Thread stuck;
    ASSERT_TRUE(stuck.start("stuck", [&] { clock.waitUntil([&] { return released.load(); }, "a flag nobody sets"); }));
    stuck.join();
    std::lock_guard<std::mutex> lock(reportMutex);
    EXPECT_NE(report.find("no thread can run"), std::string::npos) << report;
    EXPECT_NE(report.find("stuck 2: waits (a flag nobody sets)"), std::string::npos) << report;
    EXPECT_NE(report.find("waits (joining a thread)"), std::string::npos) << report;
}

}  // namespace
}  // namespace zrt::sim::test
