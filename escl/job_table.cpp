/*
 * Keeps the server's scan jobs in a vector under one mutex, and records in holder_ the id of the
 * one job that holds the scanner. create admits a job only while holder_ is empty. startPage and
 * endPage bracket each page by setting and clearing streaming. finish records a final state and
 * reason, but release frees holder_ only when no page is out, so a job cancelled mid-page keeps
 * the scanner until its endPage. purge takes the lock itself, so create, busy and list call it
 * before locking; it aborts timed-out jobs and drops old finished ones.
 */
#include "escl/job_table.h"

#include <algorithm>
#include <chrono>

#include "escl/page_sequence.h"
#include "escl/uuid.h"

namespace escl {

// Values outside the enum fall through the switch to the final return, so they are named Aborted.
const char* JobStateName(JobState state) {
    switch (state) {
    case JobState::Pending: return "Pending";
    case JobState::Processing: return "Processing";
    case JobState::Completed: return "Completed";
    case JobState::Canceled: return "Canceled";
    case JobState::Aborted: return "Aborted";
    }
    return "Aborted";
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

JobTable::JobTable(Clock nowMs, JobLimits limits) : now_(std::move(nowMs)), limits_(limits) {}

// Completed, Canceled and Aborted are final; only Pending and Processing still run.
static bool Finished(JobState s) { return s != JobState::Pending && s != JobState::Processing; }

std::shared_ptr<Job> JobTable::create(int scanner, const ScanSettings& settings, const std::string& pathPrefix,
                                      const std::string& owner) {
    purge();
    std::lock_guard lock(mutex_);
    // purge has already run, so a holder that timed out has been released before this test.
    if (!holder_.empty()) return nullptr;
    auto job = std::make_shared<Job>();
    job->id = NewUuid();
    job->path = pathPrefix + job->id;
    job->scanner = scanner;
    job->owner = owner;
    job->settings = settings;
    // Both clocks start at the POST, so the idle limit also covers a job whose first page is never
    // asked for.
    job->createdMs = job->activeMs = now_();
    holder_ = job->id;
    jobs_.push_back(job);
    return job;
}

std::shared_ptr<Job> JobTable::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& job : jobs_)
        if (job->id == id) return job;
    return nullptr;
}

PageStart JobTable::startPage(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex_);
    // A completed job answers NoMorePages; a cancelled or aborted one answers Unknown.
    if (Finished(job->state)) return job->state == JobState::Completed ? PageStart::NoMorePages : PageStart::Unknown;
    // A second request for a page of the same job while one is out gets Busy, not a second stream.
    if (job->streaming) return PageStart::Busy;
    job->streaming = true;
    job->state = JobState::Processing;
    job->activeMs = now_();
    return PageStart::Started;
}

void JobTable::endPage(const std::shared_ptr<Job>& job, PageEnd end) {
    std::lock_guard lock(mutex_);
    job->streaming = false;
    job->activeMs = now_();
    // Only Delivered and Last count as images; Stopped and Failed pages are not counted.
    if (end == PageEnd::Delivered || end == PageEnd::Last) ++job->imagesCompleted;
    if (Finished(job->state)) {
        release(*job);  // cancelled while its page was out
        return;
    }
    if (end == PageEnd::Last) finish(*job, JobState::Completed, "JobCompletedSuccessfully");
    // A set stop flag makes the job Canceled; otherwise the client stopped reading and the job is
    // Aborted.
    if (end == PageEnd::Stopped)
        finish(*job, job->stop ? JobState::Canceled : JobState::Aborted,
               job->stop ? "JobCanceledByUser" : "AbortedByClient");
    if (end == PageEnd::Failed) finish(*job, JobState::Aborted, "ErrorsDetected");
}

bool JobTable::cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& job : jobs_) {
        if (job->id != id) continue;
        job->stop = true;
        // deleted is set even when the job had already finished, whose state and reason then stay
        // as they were.
        job->deleted = true;
        if (!Finished(job->state)) finish(*job, JobState::Canceled, "JobCanceledByUser");
        return true;
    }
    return false;
}

void JobTable::purge() {
    std::lock_guard lock(mutex_);
    const int64_t now = now_();
    for (const auto& job : jobs_) {
        if (Finished(job->state)) continue;
        // Lifetime counts from creation even while a page streams. stop is set as well, because
        // finish leaves a streaming job holding the scanner and the page must be made to end.
        if (now - job->createdMs > limits_.lifetimeMs) {
            job->stop = true;
            finish(*job, JobState::Aborted, "JobTimedOut");
        } else if (!job->streaming && now - job->activeMs > limits_.idleMs) {
            finish(*job, JobState::Aborted, "JobTimedOut");
        }
    }
    // Finished jobs are forgotten past their time, and the oldest of them
    // beyond the number kept.
    const auto forgettable = [](const std::shared_ptr<Job>& job) { return Finished(job->state) && !job->streaming; };
    // With 20 forgettable jobs and keepFinished 16, excess is 4. The loop then drops the first 4
    // forgettable jobs in creation order, plus any others idle past keepFinishedMs.
    size_t excess = static_cast<size_t>(std::count_if(jobs_.begin(), jobs_.end(), forgettable));
    excess = excess > limits_.keepFinished ? excess - limits_.keepFinished : 0;
    std::vector<std::shared_ptr<Job>> kept;
    for (auto& job : jobs_) {
        if (forgettable(job) && (now - job->activeMs > limits_.keepFinishedMs || excess > 0)) {
            if (excess > 0) --excess;
            continue;
        }
        kept.push_back(std::move(job));
    }
    // Dropping a job here only removes it from the table; a caller holding its shared_ptr still
    // keeps the Job alive.
    jobs_ = std::move(kept);
}

bool JobTable::busy() {
    purge();
    std::lock_guard lock(mutex_);
    return !holder_.empty();
}

std::vector<JobSnapshot> JobTable::snapshot(int scanner) { return list(scanner, nullptr); }

std::vector<JobSnapshot> JobTable::snapshotOf(int scanner, const std::string& owner) { return list(scanner, &owner); }

std::vector<JobSnapshot> JobTable::list(int scanner, const std::string* owner) {
    purge();
    std::lock_guard lock(mutex_);
    std::vector<JobSnapshot> list;
    const int64_t now = now_();
    for (const auto& job : jobs_)
        if (job->scanner == scanner && (!owner || job->owner == *owner))
            list.push_back({job->id, job->path, job->reason, job->state, job->imagesCompleted, job->streaming,
                            (now - job->createdMs) / 1000, job->deleted});
    return list;
}

void JobTable::finish(Job& job, JobState state, const char* reason) {
    job.state = state;
    job.reason = reason;
    job.activeMs = now_();
    // A page still being streamed keeps the scanner until its lines stop.
    if (!job.streaming) release(job);
}

void JobTable::release(const Job& job) {
    // Clears holder_ only when this job is the holder, so releasing any other job changes nothing.
    if (holder_ == job.id) holder_.clear();
}

}  // namespace escl
