// The scan jobs of one server, and which of them holds the scanner: one job
// at a time, from its POST until its last page is out, it is cancelled, or
// it is abandoned. Time comes from the clock given, so that purging can be
// tested without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "escl/scan_settings.h"

namespace escl {

enum class JobState { Pending, Processing, Completed, Canceled, Aborted };
const char* JobStateName(JobState state);

class PageSequence;

struct JobLimits {
    int64_t idleMs = 60'000;           // a job nobody asks pages of is aborted
    int64_t lifetimeMs = 3'600'000;    // a job still running after this is stopped
    int64_t keepFinishedMs = 300'000;  // finished jobs stay listed this long
    size_t keepFinished = 16;          // and no more of them than this
};

struct Job {
    std::string id;
    std::string path;   // the path clients address it by, /eSCL/ScanJobs/ID
    int scanner = 0;    // which of the server's scanners it belongs to
    std::string owner;  // the client address that created it: only it may see or take the job
    ScanSettings settings;
    std::unique_ptr<PageSequence> pages;
    std::atomic<bool> stop{false};  // set by DELETE and by the lifetime limit

    // Guarded by the table's lock.
    JobState state = JobState::Pending;
    std::string reason;  // the JobStateReason when finished
    uint32_t imagesCompleted = 0;
    bool streaming = false;
    bool deleted = false;  // its client has deleted it (a finished job: the client's clean-up)
    int64_t createdMs = 0, activeMs = 0;
};

struct JobSnapshot {
    std::string id, path, reason;
    JobState state;
    uint32_t imagesCompleted;
    bool streaming;
    int64_t ageSeconds;
    bool deleted;
};

enum class PageStart { Started, NoMorePages, Busy, Unknown };
enum class PageEnd { Delivered, Last, Stopped, Failed };

// Milliseconds of the system's steady clock: a server's job table runs on it.
int64_t SteadyMs();

class JobTable {
public:
    using Clock = std::function<int64_t()>;  // milliseconds
    explicit JobTable(Clock nowMs, JobLimits limits = {});

    // A new Pending job that holds the scanner, or null when another job
    // holds it.
    std::shared_ptr<Job> create(int scanner, const ScanSettings& settings, const std::string& pathPrefix,
                                const std::string& owner = "");
    std::shared_ptr<Job> find(const std::string& id);
    // The job's next page may start streaming.
    PageStart startPage(const std::shared_ptr<Job>& job);
    void endPage(const std::shared_ptr<Job>& job, PageEnd end);
    // Cancels and forgets nothing yet: the job is listed as Canceled. A page
    // being streamed stops at its next lines. False for an unknown job.
    bool cancel(const std::string& id);
    // Aborts idle jobs, stops jobs past their lifetime, drops old finished ones.
    void purge();

    bool busy();
    std::vector<JobSnapshot> snapshot(int scanner);
    // The jobs of one client address only: what that client may be shown.
    std::vector<JobSnapshot> snapshotOf(int scanner, const std::string& owner);

private:
    std::vector<JobSnapshot> list(int scanner, const std::string* owner);
    void finish(Job& job, JobState state, const char* reason);
    void release(const Job& job);

    Clock now_;
    JobLimits limits_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Job>> jobs_;
    std::string holder_;  // id of the job holding the scanner, "" when free
};

}  // namespace escl
