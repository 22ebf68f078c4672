/*
 * Runs one controller job as a state machine driven by elapsed time: start() loads a JobProgram
 * and picks the first phase with work, advance() spends nanoseconds on step or row units, and
 * finishUnit() moves the Carriage and reports rows, calling nextPhase() when a phase's units run
 * out. Phases go Accel, Feed, Capture, Decel, Coast, Idle, skipping empty ones, while a held job
 * runs Capture alone. progressNs_ carries a partly spent unit from one advance() call to the next.
 */
#include "sim/scan_job.h"

namespace zrt::sim {

void ScanJob::start(const JobProgram& program) {
    program_ = program;
    // A zero period is raised to one clock, which also keeps the linePeriod / stepPeriod ratio in
    // finishUnit finite.
    if (program_.stepPeriod == 0) program_.stepPeriod = 1;
    if (program_.linePeriod == 0) program_.linePeriod = 1;
    index_ = 0;
    rowsDone_ = 0;
    progressNs_ = 0;
    captureComplete_ = false;
    phase_ = Phase::Accel;
    if (program_.hold) phase_ = Phase::Capture;
    if (phase_ == Phase::Accel && program_.accel.empty()) nextPhase();
    // Only a held job with no rows reaches this: it ends at once, Idle with captureComplete set.
    if (phase_ == Phase::Capture && program_.rows == 0) nextPhase();
}

bool ScanJob::motorRunning() const {
    if (phase_ == Phase::Idle) return false;
    return !(phase_ == Phase::Capture && program_.hold);
}

uint64_t ScanJob::unitNs() const {
    uint64_t clocks = 1;
    switch (phase_) {
    case Phase::Accel: clocks = program_.accel[index_]; break;
    case Phase::Feed: clocks = program_.stepPeriod; break;
    case Phase::Capture: clocks = program_.linePeriod; break;
    case Phase::Decel: clocks = program_.decel[program_.decel.size() - 1 - index_]; break;
    // Coasting keeps the period the reversed ramp ended on, decel[0], or the feed period when
    // there is no ramp.
    case Phase::Coast: clocks = program_.decel.empty() ? program_.stepPeriod : program_.decel.front(); break;
    case Phase::Idle: break;
    }
    // A zero period in a garbled table still takes time, so a job always ends.
    return (clocks == 0 ? 1 : clocks) * kNsPerClock;
}

void ScanJob::nextPhase() {
    index_ = 0;
    progressNs_ = 0;
    // Loops so that phases with no units (feedSteps 0, rows 0) are passed in one call; an empty
    // decel table falls through to the Decel case and so straight to coasting or Idle.
    while (true) {
        switch (phase_) {
        case Phase::Accel:
            phase_ = Phase::Feed;
            if (program_.feedSteps > 0) return;
            break;
        case Phase::Feed:
            phase_ = Phase::Capture;
            if (program_.rows > 0) return;
            break;
        case Phase::Capture:
            captureComplete_ = true;
            if (program_.hold) {
                phase_ = Phase::Idle;
                return;
            }
            phase_ = Phase::Decel;
            if (!program_.decel.empty()) return;
            break;
        case Phase::Decel: phase_ = coasts() ? Phase::Coast : Phase::Idle; return;
        case Phase::Coast: phase_ = Phase::Idle; return;
        case Phase::Idle: return;
        }
    }
}

bool ScanJob::coasts() const { return !program_.hold && !program_.shifter && program_.stepPeriod < kCoastPeriodLimit; }

bool ScanJob::homeReached(const Carriage& carriage) const {
    return program_.homeStop && !program_.shifter && carriage.atHome();
}

// Completes the current step or row; false when the job ended on it.
bool ScanJob::finishUnit(Carriage& carriage, const RowDone& done) {
    bool forward = !program_.reverse;
    if (phase_ == Phase::Capture) {
        double before = carriage.units();
        // During a row the carriage moves as many steps as the line period holds: linePeriod 6000
        // over stepPeriod 1500 gives 4 steps a row; held or shifter rows report equal start and
        // end.
        if (!program_.hold && !program_.shifter)
            carriage.travel(double(program_.linePeriod) / program_.stepPeriod, forward);
        done(rowsDone_, before, carriage.units());
        ++rowsDone_;
    } else {
        carriage.step(forward, program_.shifter);
    }
    // Checked before the counters move, so a home stop ends the job mid-phase, even mid-capture,
    // with no ramp down.
    if (homeReached(carriage)) {
        phase_ = Phase::Idle;
        return false;
    }
    ++index_;
    progressNs_ = 0;
    uint32_t units = 0;
    switch (phase_) {
    case Phase::Accel: units = uint32_t(program_.accel.size()); break;
    case Phase::Feed: units = program_.feedSteps; break;
    case Phase::Capture: units = program_.rows; break;
    case Phase::Decel: units = uint32_t(program_.decel.size()); break;
    case Phase::Coast: units = kCoastSteps; break;
    case Phase::Idle: break;
    }
    if (index_ >= units) nextPhase();
    return phase_ != Phase::Idle;
}

void ScanJob::advance(uint64_t ns, Carriage& carriage, const RoomForRow& room, const RowDone& done) {
    while (ns > 0 && phase_ != Phase::Idle) {
        // Room is asked only as a row begins, so a row under way always finishes; on a stall the
        // rest of ns is dropped and a later call retries.
        if (phase_ == Phase::Capture && progressNs_ == 0 && !room()) return;  // stalled on a full buffer
        uint64_t need = unitNs() - progressNs_;
        // For example, 60000 ns against 25000 ns units finishes two units and leaves 10000 ns in
        // progressNs_.
        if (ns < need) {
            progressNs_ += ns;
            return;
        }
        ns -= need;
        if (!finishUnit(carriage, done)) return;
    }
}

}  // namespace zrt::sim
