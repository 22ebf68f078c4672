/*
 * Runs the scan's reader thread, which polls the controller for available image words, copies
 * whole granules into the shared ring, and turns the byte count into whole raw lines while
 * carrying the remainder forward. In a split film scan, once a segment's lines are read, it waits
 * for motion to stop, moves the film adapter on, corrects that move by the difference the motor
 * counter reports, and restarts the controller for the next segment. ReaderCounters is the per-run
 * state that every helper shares, including one idle-poll budget spent across all waits of the
 * run. CreateReaderThread copies a ReaderSetup by value into the thread, and the thread publishes
 * its exit code with a release store.
 */
#include "engine/pipeline/reader_thread.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/motion/carriage_motion.h"
#include "engine/pipeline/scan_ring.h"
#include "platform/clock.h"

namespace zrt {
namespace {

// This budget covers the whole run, not each wait: c.idlePolls is never reset, so all waits
// together sleep at most 600 x 100 ms = 60 seconds.
constexpr uint32_t kIdlePollBudget = 600;
constexpr double kFilmStepsPerInch = 79.375;
constexpr int32_t kDefaultAdvance = 120;
constexpr uint32_t kFilmEndUnits = 52495;

// position and filmEnd are in lines at yRes. segment and perSegmentCount shrink for the last
// segment. totalRead and segmentRead count whole raw lines. carry holds the bytes of a partial
// line left over from the previous transfer.
struct ReaderCounters {
    uint32_t segment;
    uint32_t perSegmentCount;
    uint32_t position;
    uint32_t filmEnd;
    uint32_t restartPeriod;
    uint32_t totalRead = 0;
    uint32_t segmentRead = 0;
    uint32_t carry = 0;
    uint32_t idlePolls = 0;
};

bool StopRequested(const ScannerEngine& engine) {
    return engine.progress.StopRequest.load(std::memory_order_acquire) != 0;
}

// Waits for the scan engine to be idle, spending from the shared budget.
bool WaitIdle(ScannerEngine& engine, ReaderCounters& c) {
    while (c.idlePolls < kIdlePollBudget) {
        bool busy = true;
        // A failed status read ends the wait as a failure without spending more of the budget.
        if (engine.device.readMotionBusy(busy, 0) != status::Ok) {
            return false;
        }
        if (!busy) {
            return true;
        }
        ++c.idlePolls;
        platform::SleepMs(100);
    }
    return false;
}

// Without AG data every advance is 120 steps. With it, position moves on by one segment, and lines
// are converted to steps as lines / yRes * 79.375. If the new position reaches filmEnd, only the
// gap from the old position is moved. If less than a segment remains after it, only that remainder
// is moved. Example: yRes 300 with 100 lines remaining gives 100 / 300 * 79.375 = 26 steps.
// position advances by a full segment even when the move is clipped.
int32_t AdvanceSteps(const ReaderSetup& setup, ReaderCounters& c) {
    if (setup.useAG == 0) {
        return kDefaultAdvance;
    }
    uint32_t newPosition = c.position + c.segment;
    int32_t a = kDefaultAdvance;
    double yRes = setup.yRes;
    if (newPosition >= c.filmEnd) {
        double gap = std::fabs(double(c.filmEnd) - double(c.position));
        a = static_cast<int32_t>(gap / yRes * kFilmStepsPerInch);
    } else if (c.filmEnd - newPosition < c.segment) {
        a = static_cast<int32_t>(double(c.filmEnd - newPosition) / yRes * kFilmStepsPerInch);
    }
    c.position = newPosition;
    return a;
}

// The restart has two phases. A short run is started with restartPeriod + 4 and 2 written to 0x1D
// and 0x66, and is waited out. Then 0x1D is set back to 6, the real per-segment count is written
// and the controller is started again. Any failed register write or wait returns false.
bool RestartController(ScannerEngine& engine, const ReaderSetup& setup, ReaderCounters& c) {
    Controller& dev = engine.device;
    if (!dev.setRegisterField(0x10, 3, 3, 1) || !dev.writeRegisterTriple(0x1D, c.restartPeriod + 4) ||
        !dev.writeRegisterTriple(0x66, 2)) {
        return false;
    }
    dev.writeControllerRegister(0x03, 1);
    if (!WaitIdle(engine, c)) {
        return false;
    }
    if (!dev.setRegisterField(0x10, 3, 3, 0) || !dev.writeRegisterTriple(0x1D, 6)) {
        return false;
    }
    // This cannot wrap: the loop only reaches a segment advance while totalRead < total. Example:
    // 100 lines left with segment 1844 and 3 channels clips the segment to 100 and the count to
    // 300.
    uint32_t left = setup.total - c.totalRead;
    if (c.segment > left) {
        c.segment = left;
        c.perSegmentCount = setup.channels * c.segment;
    }
    if (!dev.writeRegisterTriple(0x66, c.perSegmentCount)) {
        return false;
    }
    dev.writeControllerRegister(0x03, 1);
    return true;
}

// Between two segments: the film moves on by one segment and the
// controller starts the next. Returns 1 to go on, else the exit code.
uint32_t SegmentAdvance(ScannerEngine& engine, const ReaderSetup& setup, ReaderCounters& c) {
    if (!WaitIdle(engine, c)) {
        return 0;
    }
    int32_t a = AdvanceSteps(setup, c);
    if (MoveFilmAdapter(engine, a, 1) != status::Ok) {
        return 0;
    }
    // counter is what 0xC8 reports after the move, and d = a - counter. Example: a = 120 and
    // counter 117 give d = 3, so the correction moves in direction 1 by SegmentCorrection(3) = 3 -
    // 1 = 2 steps.
    uint16_t counter = 0;
    if (!engine.device.readRegisterPair(0xC8, counter)) {
        return status::FilmPositionReadFailed;
    }
    int32_t d = a - int32_t{counter};
    if (d != 0) {
        // A positive d moves in direction 1, and zero or negative d in direction 2. The signed
        // value from SegmentCorrection is passed as the step count.
        int32_t direction = d <= 0 ? 2 : 1;
        platform::SleepMs(500);
        StatusCode st = MoveFilmAdapter(engine, SegmentCorrection(d), direction);
        if (st != status::Ok) {
            return st;
        }
        if (!engine.device.readRegisterPair(0xC8, counter)) {
            return status::FilmPositionReadFailed;
        }
    }
    if (!RestartController(engine, setup, c)) {
        return 0;
    }
    // segmentRead starts from zero again, so the next advance comes only after another full
    // segment of lines.
    c.segmentRead = 0;
    return 1;
}

// One pass of the loop body's transfer: false on a device failure.
bool TransferOnce(ScannerEngine& engine, const ReaderSetup& setup, ReaderCounters& c, uint8_t* buffer) {
    // The byte count is twice the word count from 0xA5. It is clipped to the ring's free space and
    // to kMaxImageTransfer, then rounded down to a multiple of 16. Example: 1000 words with ample
    // space gives 2000 bytes.
    uint32_t words = 0;
    if (!engine.device.readRegisterTriple(0xA5, words)) {
        return false;
    }
    ScanRing& ring = *engine.scan.Ring;
    uint32_t n = 2 * words;
    uint32_t free = ring.freeSpace();
    n = n < free ? n : free;
    n = n < kMaxImageTransfer ? n : kMaxImageTransfer;
    // The controller refuses reads that are not whole granules; the rest
    // waits for the next pass.
    n -= n % kImageTransferGranule;
    // Nothing whole to move yet, so the thread sleeps 10 ms rather than spinning on the register.
    if (n == 0) {
        platform::SleepMs(10);
        return true;
    }
    if (!engine.device.readImageData(buffer, n)) {
        return false;
    }
    // n never exceeds the free space read above. Only this thread puts, so that space can only
    // have grown since.
    ring.put(buffer, n);
    // Lines are counted from bytes with a carry, summed in 64 bits. Example: lineLength 1000,
    // carry 600 and n 2000 give q = 2600, so 2 lines are added and carry becomes 600.
    uint64_t q = uint64_t{c.carry} + n;
    uint32_t k = static_cast<uint32_t>(q / setup.lineLength);
    c.totalRead += k;
    c.segmentRead += k;
    c.carry = static_cast<uint32_t>(q % setup.lineLength);
    return true;
}

}  // namespace

// These are the progress and config fields the loop needs, copied by value so the thread never
// reads them from the engine while it runs.
ReaderSetup CaptureReaderSetup(const ScannerEngine& engine) {
    ReaderSetup s;
    s.segment = engine.progress.Lines;
    s.total = engine.progress.RawLinesLeft;
    s.lineLength = engine.progress.RawLineBytes + engine.progress.RawLineExtra;
    s.split = engine.progress.Split;
    s.channels = engine.config.Channels;
    s.useAG = engine.config.UseAG;
    s.yRes = engine.config.YRes;
    s.originY = engine.config.OriginY;
    return s;
}

// Steps subtracted from a positive correction, by band: up to 2 gives 0, 3 gives 1, 4 to 7 give 2,
// 8 to 12 give 3, 13 to 35 give 4, and above 35 gives 5.
int32_t StepCompensation(int32_t t) {
    if (t <= 2) return 0;
    if (t == 3) return 1;
    if (t <= 7) return 2;
    if (t <= 12) return 3;
    if (t <= 35) return 4;
    return 5;
}

// A negative d is brought toward zero by 0 to 4 steps depending on its band. Example: d = -7 gives
// -5 and d = -20 gives -16. d = 0 returns 0, but the caller never corrects then.
int32_t SegmentCorrection(int32_t d) {
    if (d > 0) return d - StepCompensation(d);
    if (d >= -2) return d;
    if (d >= -5) return d + 1;
    if (d >= -8) return d + 2;
    if (d >= -10) return d + 3;
    return d + 4;
}

uint32_t ReaderThread(ScannerEngine& engine, const ReaderSetup& setup) {
    // Rejects a missing ring and the two zero values that are divided by below.
    if (engine.scan.Ring == nullptr || setup.lineLength == 0 || setup.yRes == 0) {
        return 0;
    }
    ReaderCounters c;
    c.segment = setup.segment;
    c.perSegmentCount = setup.channels * setup.segment;
    // Converts 1/4800 inch to lines at yRes. Example: yRes 1200 and originY 9600 give position
    // 2400 and filmEnd 52495 * 1200 / 4800 = 13123. restartPeriod is 12000 / 1200 = 10.
    c.position = setup.originY * setup.yRes / 4800;
    c.filmEnd = kFilmEndUnits * setup.yRes / 4800;
    c.restartPeriod = 12000 / setup.yRes;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kMaxImageTransfer]);
    if (buffer == nullptr) {
        return 0;
    }
    // The stop flag is checked before each segment advance and again after each transfer. Reading
    // all lines returns 1, the same code as a stop.
    for (;;) {
        if (StopRequested(engine) || c.totalRead >= setup.total) {
            return 1;
        }
        // Only split scans advance the film. An unsplit scan reads until total is reached or a
        // stop is requested.
        if (setup.split == 1 && c.segmentRead >= c.segment) {
            uint32_t code = SegmentAdvance(engine, setup, c);
            if (code != 1) {
                return code;
            }
        }
        if (!TransferOnce(engine, setup, c, buffer.get())) {
            return 0;
        }
        if (StopRequested(engine)) {
            return 1;
        }
    }
}

bool CreateReaderThread(ScannerEngine& engine) {
    std::unique_ptr<ReaderHandle> handle(new (std::nothrow) ReaderHandle);
    if (handle == nullptr) {
        return false;
    }
    ReaderSetup setup = CaptureReaderSetup(engine);
    ReaderHandle* raw = handle.get();
    // The thread gets the engine by reference, the setup by value and the handle's raw pointer.
    // Moving the unique_ptr keeps the same object, so raw stays valid after the handle moves into
    // progress.
    const bool started = handle->thread.start("scan reader", [&engine, setup, raw] {
        uint32_t code = ReaderThread(engine, setup);
        raw->ExitCode.store(code, std::memory_order_release);
    });
    if (!started) {
        return false;
    }
    // The handle is stored only after a successful start, so a null ReaderThread means no reader
    // was started. JoinReader and AbortScan rely on that.
    engine.progress.ReaderThread = std::move(handle);
    return true;
}

}  // namespace zrt
