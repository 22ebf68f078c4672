#include "sim/virtual_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zrt::sim {

using RealClock = std::chrono::steady_clock;

struct VirtualClock::Turns {
    enum class State { Ready, Running, Sleeping, Waiting };
    struct Member {
        std::string name;
        State state = State::Ready;
        uint64_t wakeNs = 0;
        const char* what = "";
    };

    std::function<void(uint64_t)> advanceNs;
    std::function<uint64_t()> nowNs;

    // Tells these turns from any that lived at the same address before.
    const uint64_t serial = nextSerial();
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
    // Written with `mutex` held. The running thread reads `running` and
    // `generation` without it: only that thread itself or a restart moves
    // the turn away from it, and `waiting` tells whether a lock's release
    // has anybody to wake.
    std::atomic<uint64_t> generation{0};
    std::map<uint64_t, Member> members;  // by the order of joining
    std::deque<uint64_t> ready;
    std::atomic<uint64_t> running{0};                     // 0: nobody
    std::atomic<size_t> waiting{0};                       // members in State::Waiting
    std::vector<std::pair<uint64_t, uint64_t>> sleepers;  // dispatch's, kept for its capacity
    uint64_t nextId = 1;
    RealClock::time_point lastChange = RealClock::now();
    std::chrono::milliseconds stallLimit;
    bool stallReported = false;

    // All below with `mutex` held.
    uint64_t enrol(std::string name);
    void makeReady(uint64_t id);
    void dispatch();
    void awaitTurn(std::unique_lock<std::mutex>& lock, uint64_t id, uint64_t gen);
    void remove(uint64_t id);
    void wakeWaiters();
    bool current(uint64_t id, uint64_t gen) const { return isOpen && gen == generation && members.count(id) != 0; }
    void touch() {
        lastChange = RealClock::now();
        changed.notify_all();
    }
    void checkStall(std::unique_lock<std::mutex>& lock);
    // Forgets every thread: waits in progress end, later calls join anew.
    void restart(bool open) {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = open;
        ++generation;
        members.clear();
        ready.clear();
        running = 0;
        waiting = 0;
        stallReported = false;
        touch();
    }
    std::string describe() const;

    static uint64_t nextSerial() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }
};

namespace {

std::mutex g_handlerMutex;
VirtualClock::StallHandler g_stallHandler;

void DefaultStallHandler(const std::string& description) {
    std::fputs(description.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

std::chrono::milliseconds DefaultStallLimit() {
    const char* text = std::getenv("ZRT_SIM_STALL_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 120);
}

// The turns the calling thread belongs to, if any; leaving them (for other
// turns, or at the thread's end) hands its turn on.
struct Membership {
    std::weak_ptr<VirtualClock::Turns> turns;
    uint64_t serial = 0;  // of `turns`, 0 for none
    uint64_t id = 0;
    uint64_t generation = 0;
    ~Membership() { leave(); }
    void join(const std::shared_ptr<VirtualClock::Turns>& t, uint64_t member, uint64_t gen) {
        turns = t;
        serial = t->serial;
        id = member;
        generation = gen;
    }
    void leave() {
        if (std::shared_ptr<VirtualClock::Turns> t = turns.lock()) {
            std::lock_guard<std::mutex> lock(t->mutex);
            if (t->current(id, generation)) t->remove(id);
        }
        turns.reset();
        serial = id = generation = 0;
    }
    // Whoever holds `t` keeps it alive, so its serial names it.
    bool in(const VirtualClock::Turns& t) const { return serial == t.serial; }
    // The calling thread holds the turn of `t` (a restart may take it away
    // at any moment, as it may from a thread that took the lock to ask).
    bool runsIn(const VirtualClock::Turns& t) const {
        return in(t) && t.running.load(std::memory_order_acquire) == id &&
               t.generation.load(std::memory_order_acquire) == generation;
    }
};

thread_local Membership t_membership;

// Makes sure the calling thread belongs to `t` (leaving any other turns
// first) and holds the turn; false when `t` is closed.
bool TakeTurnIn(const std::shared_ptr<VirtualClock::Turns>& t, std::unique_lock<std::mutex>& lock, uint64_t& id) {
    if (!t_membership.in(*t)) {
        lock.unlock();
        t_membership.leave();
        lock.lock();
    }
    if (!t->isOpen) return false;
    if (!t_membership.in(*t) || !t->current(t_membership.id, t_membership.generation)) {
        t_membership.join(t, t->enrol("thread"), t->generation);
    }
    id = t_membership.id;
    if (t->running != id) {
        t->makeReady(id);
        t->awaitTurn(lock, id, t_membership.generation);
    }
    return t->current(id, t_membership.generation);
}

}  // namespace

uint64_t VirtualClock::Turns::enrol(std::string name) {
    const uint64_t id = nextId++;
    Member& m = members[id];
    m.name = std::move(name) + " " + std::to_string(id);
    m.state = State::Ready;
    ready.push_back(id);
    touch();
    return id;
}

void VirtualClock::Turns::makeReady(uint64_t id) {
    Member& m = members[id];
    if (m.state == State::Ready || m.state == State::Running) return;
    m.state = State::Ready;
    ready.push_back(id);
}

void VirtualClock::Turns::dispatch() {
    if (!isOpen || running != 0) return;
    if (ready.empty()) {
        // Nobody can run: time jumps to the earliest wake-up.
        sleepers.clear();  // wake-up, id
        for (const auto& [id, m] : members) {
            if (m.state == State::Sleeping) sleepers.emplace_back(m.wakeNs, id);
        }
        if (sleepers.empty()) return;
        std::sort(sleepers.begin(), sleepers.end());
        const uint64_t wake = sleepers.front().first;
        const uint64_t now = nowNs();
        if (wake > now) advanceNs(wake - now);
        const uint64_t then = std::max(wake, now);
        for (const auto& [at, id] : sleepers) {
            if (at > then) break;
            members[id].state = State::Ready;
            ready.push_back(id);
        }
    }
    running = ready.front();
    ready.pop_front();
    members[running].state = State::Running;
    touch();
}

void VirtualClock::Turns::awaitTurn(std::unique_lock<std::mutex>& lock, uint64_t id, uint64_t gen) {
    dispatch();
    while (current(id, gen) && running != id) {
        if (changed.wait_for(lock, std::chrono::seconds(1)) == std::cv_status::timeout) checkStall(lock);
    }
}

void VirtualClock::Turns::remove(uint64_t id) {
    auto member = members.find(id);
    if (member != members.end() && member->second.state == State::Waiting) --waiting;
    members.erase(id);
    ready.erase(std::remove(ready.begin(), ready.end(), id), ready.end());
    if (running == id) running = 0;
    wakeWaiters();
    dispatch();
    touch();
}

void VirtualClock::Turns::wakeWaiters() {
    for (auto& [id, m] : members) {
        if (m.state != State::Waiting) continue;
        m.state = State::Ready;
        ready.push_back(id);
    }
    waiting = 0;
}

void VirtualClock::Turns::checkStall(std::unique_lock<std::mutex>& lock) {
    if (stallReported || RealClock::now() - lastChange < stallLimit) return;
    bool sleeper = false;
    for (const auto& [id, m] : members) sleeper = sleeper || m.state == State::Sleeping;
    const bool noneCanRun = running == 0 && ready.empty() && !sleeper;
    const bool turnKept = running != 0 && !ready.empty();
    if (!noneCanRun && !turnKept) return;
    stallReported = true;
    const std::string text = std::string("virtual scanner: ") +
                             (noneCanRun ? "no thread can run" : "one thread keeps the turn from the others") +
                             " for " + std::to_string(stallLimit.count()) + " ms of real time\n" + describe();
    StallHandler handler;
    {
        std::lock_guard<std::mutex> handlerLock(g_handlerMutex);
        handler = g_stallHandler;
    }
    lock.unlock();
    (handler ? handler : DefaultStallHandler)(text);
    lock.lock();
}

std::string VirtualClock::Turns::describe() const {
    const uint64_t now = isOpen ? nowNs() : 0;
    std::string text = "  virtual time " + std::to_string(now / 1000) + " us\n";
    for (const auto& [id, m] : members) {
        text += "  " + m.name + ": ";
        switch (m.state) {
        case State::Running: text += "runs"; break;
        case State::Ready: text += "ready to run"; break;
        case State::Sleeping: text += "sleeps until " + std::to_string(m.wakeNs / 1000) + " us"; break;
        case State::Waiting: text += std::string("waits (") + m.what + ")"; break;
        }
        text += "\n";
    }
    return text;
}

// A thread started while the turns are open: its place is taken by the
// starting thread, so when it first runs does not depend on the host.
class StartedThreadTurn final : public platform::ThreadTurn {
public:
    StartedThreadTurn(std::shared_ptr<VirtualClock::Turns> turns, uint64_t id, uint64_t generation)
        : turns_(std::move(turns)), id_(id), generation_(generation) {}

    void begin() override {
        t_membership.join(turns_, id_, generation_);
        std::unique_lock<std::mutex> lock(turns_->mutex);
        turns_->awaitTurn(lock, id_, generation_);
    }
    void end() override { t_membership.leave(); }
    void abandon() override {
        std::lock_guard<std::mutex> lock(turns_->mutex);
        if (turns_->current(id_, generation_)) turns_->remove(id_);
    }

private:
    std::shared_ptr<VirtualClock::Turns> turns_;
    uint64_t id_;
    uint64_t generation_;
};

VirtualClock::VirtualClock(std::function<void(uint64_t)> advanceNs, std::function<uint64_t()> nowNs)
    : turns_(std::make_shared<Turns>()) {
    turns_->stallLimit = DefaultStallLimit();
    turns_->advanceNs = std::move(advanceNs);
    turns_->nowNs = std::move(nowNs);
}

VirtualClock::~VirtualClock() { close(); }

void VirtualClock::open() { turns_->restart(true); }

void VirtualClock::close() { turns_->restart(false); }

uint64_t VirtualClock::nowMs() { return turns_->nowNs() / 1'000'000; }

void VirtualClock::sleepMs(uint32_t ms) {
    const uint64_t ns = uint64_t{ms} * 1'000'000;
    std::unique_lock<std::mutex> lock(turns_->mutex);
    uint64_t id = 0;
    if (!TakeTurnIn(turns_, lock, id)) {
        lock.unlock();
        turns_->advanceNs(ns);
        return;
    }
    Turns::Member& me = turns_->members[id];
    me.state = Turns::State::Sleeping;
    me.wakeNs = turns_->nowNs() + ns;
    turns_->running = 0;
    turns_->awaitTurn(lock, id, t_membership.generation);
}

void VirtualClock::waitUntil(const std::function<bool()>& ready, const char* what) {
    for (;;) {
        std::unique_lock<std::mutex> lock(turns_->mutex);
        uint64_t id = 0;
        if (!TakeTurnIn(turns_, lock, id)) {
            lock.unlock();
            platform::ClockSource::waitUntil(ready, what);
            return;
        }
        lock.unlock();
        if (ready()) return;
        lock.lock();
        if (!turns_->current(id, t_membership.generation)) continue;
        Turns::Member& me = turns_->members[id];
        me.state = Turns::State::Waiting;
        me.what = what;
        ++turns_->waiting;
        turns_->running = 0;
        turns_->awaitTurn(lock, id, t_membership.generation);
    }
}

void VirtualClock::notifyWaiters() {
    // Most releases have nobody waiting: they need not take the lock.
    if (turns_->waiting.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard<std::mutex> lock(turns_->mutex);
    if (!turns_->isOpen) return;
    turns_->wakeWaiters();
    turns_->dispatch();
}

void VirtualClock::takeTurn() {
    if (platform::InstalledClock() != this) return;
    // The thread that holds the turn keeps it until it gives it up itself:
    // asking again, as it does before every exchange, needs no lock.
    if (t_membership.runsIn(*turns_)) return;
    std::unique_lock<std::mutex> lock(turns_->mutex);
    uint64_t id = 0;
    TakeTurnIn(turns_, lock, id);
}

std::shared_ptr<platform::ThreadTurn> VirtualClock::threadStarting(const char* name) {
    std::unique_lock<std::mutex> lock(turns_->mutex);
    uint64_t parent = 0;
    if (!TakeTurnIn(turns_, lock, parent)) return nullptr;
    const uint64_t id = turns_->enrol(name != nullptr ? name : "thread");
    return std::make_shared<StartedThreadTurn>(turns_, id, turns_->generation);
}

std::string VirtualClock::describe() const {
    std::lock_guard<std::mutex> lock(turns_->mutex);
    return turns_->describe();
}

void VirtualClock::setStallLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lock(turns_->mutex);
    turns_->stallLimit = limit;
}

void VirtualClock::setStallHandler(StallHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_stallHandler = std::move(handler);
}

}  // namespace zrt::sim
