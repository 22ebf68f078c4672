// A server on a loopback port over the virtual scanner, as `zrtscan serve`
// builds it, with a gate the tests can close on the glass's pages: a page
// stops after its first bytes until the test opens the gate again, so that
// "while a page is being sent" is a state a test can hold, not a race.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "escl/engine_backend.h"
#include "escl/server.h"
#include "tests/platform/test_environment.h"

namespace escl::test {

// Real time only as a watchdog: a wait that should end at once.
inline constexpr auto kWatchdog = std::chrono::seconds(60);

// Where a network test stands: each step that waits on the server or the
// client library says so first, and the watchdog reports the last.
inline std::atomic<const char*>& CurrentStep() {
    static std::atomic<const char*> step{"setting up"};
    return step;
}
inline void At(const char* step) { CurrentStep() = step; }

// Ends a test that has stood still for `limit`, well before the test
// runner's own time-out, saying where it stood, what `state` reports (the
// server's jobs and connections), and every thread's stack where gdb can
// be run; then aborts, so the run goes on.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit, std::function<std::string()> state = {})
        : state_(std::move(state)), thread_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, limit, [&] { return done_; })) return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "WATCHDOG: %s.%s stood at \"%s\" for %lld s; %s\n", test ? test->test_suite_name() : "?",
                     test ? test->name() : "?", CurrentStep().load(), static_cast<long long>(limit.count()),
                     state_ ? state_().c_str() : "");
        const std::string stacks =
            "timeout 60 gdb -p " + std::to_string(::getpid()) + " -batch -ex 'thread apply all bt 16' 1>&2 2>/dev/null";
        std::fflush(stderr);
        (void)!std::system(stacks.c_str());
        std::abort();
    }

    std::function<std::string()> state_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

class Gate {
public:
    void close(size_t afterBytes) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        afterBytes_ = afterBytes;
    }
    void open() {
        std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }
    // Called with each block of a page's bytes; holds it while closed.
    void pass(size_t sentBefore) {
        std::unique_lock lock(mutex_);
        if (!closed_ || sentBefore < afterBytes_) return;
        ++held_;
        changed_.notify_all();
        changed_.wait_for(lock, kWatchdog, [&] { return !closed_; });
    }
    // Waits until a page is held at the gate; false when none comes.
    bool waitHeld(int count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWatchdog, [&] { return held_ >= count; });
    }
    // Pages that ended, and how: the tests wait for the end they cause.
    void ended(bool delivered) {
        std::lock_guard lock(mutex_);
        ++(delivered ? delivered_ : stopped_);
        changed_.notify_all();
    }
    bool waitEnded(int stopped, int delivered) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWatchdog, [&] { return stopped_ >= stopped && delivered_ >= delivered; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    size_t afterBytes_ = 0;
    int held_ = 0, delivered_ = 0, stopped_ = 0;
};

class GatedPages final : public PageSequence {
public:
    GatedPages(std::unique_ptr<PageSequence> inner, Gate& gate) : inner_(std::move(inner)), gate_(gate) {}
    bool hasNext() override { return inner_->hasNext(); }
    std::optional<PageSize> pageSize() override { return inner_->pageSize(); }
    void writeNext(PageOutput& out) override {
        size_t sent = 0;
        PageOutput gated{[&](const char* data, size_t size) {
                             gate_.pass(sent);
                             sent += size;
                             return out.write(data, size);
                         },
                         out.stopRequested};
        try {
            inner_->writeNext(gated);
        } catch (...) {
            gate_.ended(false);
            throw;
        }
        gate_.ended(true);
    }

private:
    std::unique_ptr<PageSequence> inner_;
    Gate& gate_;
};

class GatedBackend final : public ScannerBackend {
public:
    GatedBackend(std::unique_ptr<ScannerBackend> inner, Gate& gate) : inner_(std::move(inner)), gate_(gate) {}
    const ScannerDescription& description() const override { return inner_->description(); }
    std::unique_ptr<PageSequence> open(const ScanSettings& s) override {
        return std::make_unique<GatedPages>(inner_->open(s), gate_);
    }
    bool available() override { return inner_->available(); }

private:
    std::unique_ptr<ScannerBackend> inner_;
    Gate& gate_;
};

// Waits until no job holds the scanner: a page that stops ends its job just
// after its lines do.
inline bool WaitUntilFree(JobTable& jobs) {
    for (auto deadline = std::chrono::steady_clock::now() + kWatchdog; jobs.busy();) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The server's jobs in words, for the watchdog.
inline std::string DescribeJobs(JobTable& jobs) {
    std::string text = jobs.busy() ? "the scanner is held;" : "the scanner is free;";
    for (int scanner : {0, 1})
        for (const JobSnapshot& job : jobs.snapshot(scanner))
            text += " job " + job.id.substr(0, 8) + " " + JobStateName(job.state) +
                    (job.streaming ? " streaming" : "") + ", " + std::to_string(job.imagesCompleted) + " pages;";
    return text;
}

struct ServedScanner {
    explicit ServedScanner(const std::string& device, ServerLimits limits = {}, EngineDeviceOptions deviceOptions = {},
                           std::chrono::seconds watchdogLimit = std::chrono::seconds(150))
        : watchdog(watchdogLimit, [this] { return DescribeJobs(jobs); }),
          engine(device, std::move(deviceOptions)),
          jobs(SteadyMs),
          glassBackend(std::make_unique<GatedBackend>(MakeDocumentBackend(engine), gate)),
          filmBackend(MakeFilmBackend(engine, MakeDevelopedFilmFrames(engine, ""))),
          glass(*glassBackend, jobs, 0, limits),
          film(*filmBackend, jobs, 1, limits) {
        bound = glass.bind("127.0.0.1", 0, "127.0.0.1") && film.bind("127.0.0.1", 0, "127.0.0.1");
        if (!bound) return;
        glass.start();
        film.start();
    }
    std::string url(const EsclServer& s) const { return "http://127.0.0.1:" + std::to_string(s.port()) + "/eSCL"; }

    Watchdog watchdog;
    Gate gate;
    EngineDevice engine;
    JobTable jobs;
    std::unique_ptr<ScannerBackend> glassBackend, filmBackend;
    EsclServer glass, film;
    bool bound = false;
};

}  // namespace escl::test
