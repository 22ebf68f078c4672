/*
 * Drives one whole scanner session through the engine's exported calls against a virtual scanner,
 * and lets the fault tests arm a failing transfer at an offset counted from the start of a chosen
 * stage. Every USB transfer passes through a recording transport into the session's exchange log,
 * and run() uses that log to report which stage met the fault, which export failed first and
 * whether any failed exchange was not passable. The expected order is run(), then optionally
 * recover() on the same virtual scanner, then end(). A Watchdog ends the whole process if a
 * session hangs in real time.
 */
#include "tests/faults/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/api/export_support.h"
#include "engine/core/scanner_engine.h"
#include "engine/core/shared_state.h"
#include "engine/domain/status_codes.h"
#include "engine/transport/sim/sim_transport.h"

namespace zrt::test {
namespace {

// FNV-1a over 64-bit words (then the last bytes one by one): a byte at a
// time, the multiplications of a scan's megabytes were a twentieth of the
// fault sweep's time.
uint64_t Digest(const uint8_t* bytes, size_t count) {
    // These are the standard 64-bit FNV offset basis and prime. memcpy reads each word in host
    // byte order without alignment demands, so digests are only comparable between runs on the
    // same host.
    uint64_t h = 14695981039346656037ull;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 1099511628211ull;
    }
    // This handles the remaining count % 8 bytes: for a count of 13, one word is hashed and then 5
    // single bytes.
    for (; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// Hands every transfer to the virtual scanner and notes what it was.
class RecordingTransport final : public Transport {
public:
    // log_ refers to the session's vector, so that vector must outlive the transport; the inner
    // transport is owned here and the model is shared.
    RecordingTransport(std::unique_ptr<Transport> inner, std::shared_ptr<sim::VirtualScanner> model,
                       std::vector<Exchange>& log)
        : inner_(std::move(inner)), model_(std::move(model)), log_(log) {}

    bool open(const std::string& path) override {
        // Clearing on open restarts the log with the model's transfers, and run() relies on this
        // when it indexes the log by transfer number.
        log_.clear();
        return inner_->open(path);
    }
    bool deviceDescriptor(uint8_t descriptor[18]) override { return inner_->deviceDescriptor(descriptor); }
    bool deviceSummary(uint8_t summary[8]) override { return inner_->deviceSummary(summary); }
    platform::ClockSource* clock() override { return inner_->clock(); }

    bool bulkWrite(const uint8_t* data, size_t count, size_t& written) override {
        Exchange e;
        e.atNs = model_->nowNs();
        if (data != nullptr && count >= 2) {
            // The frame's first byte picks the kind: 0 gives 'W' and 1 gives 'Q', while 3 and
            // anything from 6 upward give '?'.
            static constexpr char kKinds[] = {'W', 'Q', 'H', '?', 'D', 'I'};
            e.kind = data[0] < sizeof kKinds ? kKinds[data[0]] : '?';
            e.reg = data[1];
            e.value = count >= 5 ? data[4] : 0;
            // The register of the last read request is remembered so that the bulk read that
            // follows is tagged with it.
            if (e.kind == 'Q') lastRequest_ = e.reg;
            // A previous value is known only once an earlier successful write to the same register
            // has been logged.
            if (e.kind == 'W' && last_[e.reg] >= 0) {
                e.previous = static_cast<uint8_t>(last_[e.reg]);
                e.known = true;
            }
        }
        const bool ok = inner_->bulkWrite(data, count, written);
        e.failed = !ok;
        // Size and digest cover only the bytes actually written, so a partial transfer is digested
        // as far as it went.
        e.size = written;
        e.digest = data != nullptr ? Digest(data, written) : 0;
        // Only successful writes update the shadow, so a value that never reached the device is
        // never shown as the previous one.
        if (ok && e.kind == 'W') last_[e.reg] = e.value;
        log_.push_back(e);
        return ok;
    }
    bool bulkRead(uint8_t* buffer, size_t count, size_t& read) override {
        Exchange e;
        e.kind = 'R';
        e.reg = lastRequest_;  // the register whose answer this is, if any
        e.atNs = model_->nowNs();
        const bool ok = inner_->bulkRead(buffer, count, read);
        e.failed = !ok;
        e.size = read;
        e.digest = buffer != nullptr ? Digest(buffer, read) : 0;
        log_.push_back(e);
        return ok;
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<Transport> inner_;
    std::shared_ptr<sim::VirtualScanner> model_;
    std::vector<Exchange>& log_;
    uint8_t lastRequest_ = 0;
    // Each of the 256 entries starts at -1, meaning no write has been seen; an int can hold -1
    // without clashing with any byte value.
    std::array<int, 256> last_ = [] {
        std::array<int, 256> unknown;
        unknown.fill(-1);
        return unknown;
    }();
};

}  // namespace

std::string StatusText(uint16_t code) {
    char text[8];
    // For example, 0x1F gives "0x001F", which is six characters plus the terminator.
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

std::string DescribeExchange(const Exchange& e) {
    char text[96];
    switch (e.kind) {
    case 'W':
        if (e.known) {
            // For example: "write of register 0x90 (0x10 to 0x50)".
            std::snprintf(text, sizeof text, "write of register 0x%02X (0x%02X to 0x%02X)", e.reg, e.previous, e.value);
        } else {
            std::snprintf(text, sizeof text, "write of register 0x%02X (0x%02X)", e.reg, e.value);
        }
        break;
    // The 0x1 prefix is printed ahead of the byte, so reg 0x23 reads as 0x123.
    case 'H': std::snprintf(text, sizeof text, "write of high register 0x1%02X", e.reg); break;
    case 'Q': std::snprintf(text, sizeof text, "read request of register 0x%02X", e.reg); break;
    case 'D': std::snprintf(text, sizeof text, "memory data write"); break;
    case 'I': std::snprintf(text, sizeof text, "memory or image data request"); break;
    case 'R': std::snprintf(text, sizeof text, "bulk read (after a request for 0x%02X)", e.reg); break;
    default: std::snprintf(text, sizeof text, "unknown frame"); break;
    }
    return text;
}

// Any failed request or read of register 0xC7 passes. A failed write passes only if it targets
// 0x90 and changes at most bit 0x40, or targets 0x9B and changes at most bit 0x04. For example,
// 0x90 going from 0x10 to 0x50 changes 0x40 and passes, while 0x10 to 0x51 does not. A write whose
// previous value is unknown never passes.
bool IsPassableFailure(const Exchange& e) {
    if ((e.kind == 'Q' || e.kind == 'R') && e.reg == 0xC7) return true;
    if (e.kind != 'W' || !e.known) return false;
    const uint8_t changed = e.value ^ e.previous;
    return (e.reg == 0x90 && (changed & ~0x40) == 0) || (e.reg == 0x9B && (changed & ~0x04) == 0);
}

const char* StageName(Stage stage) {
    switch (stage) {
    case Stage::Find: return "FindScannerEx";
    case Stage::Initialize: return "InitializeScanner";
    case Stage::Lamp: return "SetLamp";
    case Stage::Calibrate: return "DoCalibration";
    case Stage::Scan: return "StartScanEx/ReadScan";
    case Stage::Stop: return "StopScanEx";
    }
    return "?";
}

const char* ModeName(FaultMode mode) { return mode == FaultMode::Once ? "once" : "from"; }

uint16_t LastStatus() {
    // code starts at 0, so if the call writes nothing the result is 0.
    uint16_t code = 0;
    ::GetScannerStatus(0, &code);
    return code;
}

// Ok and codes with no StatusMeaning are not failures; callers report them as a call that returned
// 0 without a proper status.
bool IsFailureStatus(uint16_t code) { return code != status::Ok && StatusMeaning(code) != nullptr; }

// --- Watchdog ------------------------------------------------------------

Watchdog::Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { run(); }) {}

Watchdog::~Watchdog() {
    {
        // Setting quit_ under the lock means run() cannot miss the wakeup between checking quit_
        // and waiting.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Watchdog::arm(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    armed_ = true;
    // The deadline is measured in real steady time, not in the model's virtual time.
    deadline_ = std::chrono::steady_clock::now() + limit_;
    wake_.notify_all();
}

void Watchdog::disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
}

// When unarmed, the thread waits for arm(). When armed, it waits until the deadline, and a re-arm
// wakes it to wait again against the new deadline. disarm() sends no notification, so the thread
// sleeps until the old deadline, finds armed_ false and goes back to waiting. The now() check
// ignores a timeout against a deadline that a re-arm has since moved.
void Watchdog::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !quit_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            std::fprintf(stderr, "HANG: %s did not finish within %lld s of real time\n", what_.c_str(),
                         static_cast<long long>(limit_.count()));
            std::fflush(stderr);
            // _Exit skips destructors and exit handlers, so a session thread that is stuck cannot
            // block the exit.
            std::_Exit(3);
        }
    }
}

// --- Session -------------------------------------------------------------

sim::SimOptions Session::defaultOptions() {
    sim::SimOptions options;
    options.usb = 1;
    options.noise = 0;  // the same scene gives the same lines
    return options;
}

ScanParameters Session::window() {
    ScanParameters p{};
    p.XResolution = p.YResolution = 300;
    p.XOrigin = 9968;  // the film area's left edge
    p.YOrigin = 9222 + 4800;
    p.Width = 1600;
    p.Height = 96;
    p.BitDepth = 24;
    p.FilmScan = 1;
    return p;
}

int32_t Session::find() {
    BusyLock lock;  // as FindScannerEx
    return FindScanner(Engine(), "sim",
                       std::make_unique<RecordingTransport>(sim::CreateSimTransport(model_), model_, exchanges_));
}

void Session::arm(const FaultPoint& fault, uint64_t& armedAt) {
    // armedAt is an absolute transfer number. With 37 transfers done and offset 1 it is 38, the
    // stage's first exchange. Offsets start at 1, so in run() an armedAt of 0 means nothing is
    // armed.
    armedAt = model_->transferCount() + fault.offset;
    if (fault.mode == FaultMode::Once) {
        model_->failTransferAt(armedAt);
    } else {
        model_->failTransfersFrom(armedAt);
    }
}

// Only the first failing stage and its status are kept. The scan stops at the first failing call,
// and lines read before it stay in r.image, where the test harness compares them as a prefix.
bool Session::scan(SessionResult& r, Stage stage, bool expectSuccess) {
    auto fail = [&](const char* what) {
        const uint16_t code = LastStatus();
        if (r.failedStage < 0) {
            r.failedStage = static_cast<int>(stage);
            r.status = code;
        }
        if (!IsFailureStatus(code))
            r.problems.push_back(std::string(what) + " returned 0 with status " + StatusText(code));
        if (expectSuccess) r.problems.push_back(std::string(what) + " failed with " + StatusText(code));
        return false;
    };
    if (::StartScanEx(0, 0) != 1) return fail("StartScanEx");
    // The origin offset is taken right after the start, because the test harness skips comparing
    // lines when it differs from the reference.
    r.originOffset = Engine().OriginOffset;
    ::DataStatus data{};
    ::GetDataStatus(0, &data);
    r.lineBytes = data.LineBytes;
    std::vector<uint8_t> line(data.LineBytes);
    // The line size from the first status is reused for every line, and the status is read again
    // after each one until no lines are left.
    while (data.LinesLeft > 0) {
        if (::ReadScan(0, 0, line.data(), data.LineBytes) != 1) return fail("ReadScan");
        r.image.insert(r.image.end(), line.begin(), line.end());
        ::GetDataStatus(0, &data);
    }
    return true;
}

SessionResult Session::run(const FaultPoint* fault) {
    SessionResult r;
    // A fresh virtual scanner is one just switched on: no process has
    // powered it up.
    SharedState().OriginOffset = 0;

    // Every run starts with a fresh model, so transfer counts and virtual time begin again.
    model_ = std::make_shared<sim::VirtualScanner>(options_);
    uint64_t armedAt = 0;
    // Find gets no begin(), so its fault is armed here, before the model's first transfer.
    if (fault != nullptr && fault->stage == Stage::Find) arm(*fault, armedAt);

    uint64_t before = 0;
    uint64_t metStageEnd = 0;
    auto begin = [&](Stage stage) {
        if (fault != nullptr && fault->stage == stage && stage != Stage::Find) arm(*fault, armedAt);
        before = model_->transferCount();
    };
    auto met = [&] { return armedAt != 0 && armedAt <= model_->transferCount(); };
    // Accounts for the stage; true when the session goes on.
    auto end = [&](Stage stage, int32_t result, const char* what) {
        const uint64_t after = model_->transferCount();
        r.exchanges[static_cast<int>(stage)] = after - before;
        // The fault belongs to the stage whose transfers (before, after] include armedAt: with
        // before 40, after 55 and armedAt 41, it is this stage.
        if (armedAt != 0 && before < armedAt && armedAt <= after) {
            r.faultStage = static_cast<int>(stage);
            metStageEnd = after;
        }
        if (result != 1) {
            const uint16_t code = LastStatus();
            if (r.failedStage < 0) {
                r.failedStage = static_cast<int>(stage);
                r.status = code;
            }
            if (!IsFailureStatus(code)) {
                r.problems.push_back(std::string(what) + " returned 0 with status " + StatusText(code));
            }
            if (fault == nullptr) r.problems.push_back(std::string(what) + " failed with " + StatusText(code));
            return false;
        }
        // The session stops after the stage that met the fault, even when that stage succeeded.
        return !met();
    };

    bool more = end(Stage::Find, find(), "FindScannerEx");
    if (more) {
        begin(Stage::Initialize);
        more = end(Stage::Initialize, ::InitializeScanner(0), "InitializeScanner");
    }
    if (more) {
        begin(Stage::Lamp);
        more = end(Stage::Lamp, ::SetLamp(0, kLamp), "SetLamp");
    }
    if (more) {
        begin(Stage::Calibrate);
        more = end(Stage::Calibrate, ::DoCalibration(0, kCalibrationType, 0, kCalibrationResolution), "DoCalibration");
    }
    if (more) {
        const ScanParameters p = window();
        if (::SetScanParameter(0, &p) != 1) {
            r.problems.push_back("SetScanParameter failed with " + StatusText(LastStatus()));
            more = false;
        }
    }
    if (more) {
        begin(Stage::Scan);
        const bool read = scan(r, Stage::Scan, fault == nullptr);
        // A result of 1 is passed because scan() has already recorded any failure, and the return
        // value is ignored so that Stop still runs.
        end(Stage::Scan, 1, "");
        // A scan that was started is stopped, whatever happened to it.
        begin(Stage::Stop);
        const int32_t stopped = ::StopScanEx(0, 0);
        end(Stage::Stop, stopped, "StopScanEx");
        r.complete = read && stopped == 1;
    }
    // A fault met outside every stage's range, such as by SetScanParameter's transfers, is counted
    // against Stop.
    if (armedAt != 0 && r.faultStage < 0 && met()) r.faultStage = static_cast<int>(Stage::Stop);
    // If armedAt lies beyond the log, the fault was never reached and armedKnown stays unset.
    if (armedAt != 0 && armedAt <= exchanges_.size()) {
        r.armed = exchanges_[armedAt - 1];
        r.armedKnown = true;
        // The check runs from the armed exchange to the end of the stage that met it, and records
        // the first failed exchange that is not passable.
        for (uint64_t i = armedAt - 1; i < metStageEnd && i < exchanges_.size(); ++i) {
            if (exchanges_[i].failed && !IsPassableFailure(exchanges_[i])) {
                r.onlyPassableFailed = false;
                r.firstImpassable = exchanges_[i];
                break;
            }
        }
    }
    // This is the virtual time of the whole session, because the model started at zero.
    r.virtualMs = model_->nowUs() / 1000;
    return r;
}

void Session::recover(SessionResult& r) {
    auto expect = [&](int32_t result, const char* what) {
        if (result == 1) return true;
        r.problems.push_back(std::string("after the fault: ") + what + " failed with " + StatusText(LastStatus()));
        return false;
    };
    // Faults are cleared first so that TerminateScanner's own transfers go through.
    model_->clearFaults();
    if (!expect(::TerminateScanner(0), "TerminateScanner")) return;
    // A carriage still on its way home keeps the scanner busy for a while;
    // an application asks again a little later.
    int32_t found = 0;
    // The loop stops on success or on any status other than DeviceActive; each retry moves virtual
    // time on, and after kBusyRetries attempts the last result stands.
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        found = find();
        if (found == 1 || LastStatus() != status::DeviceActive) break;
        model_->advanceMs(kBusyRetryMs);
    }
    if (!expect(found, "FindScannerEx")) return;
    if (!expect(::InitializeScanner(0), "InitializeScanner")) return;
    if (!expect(::SetLamp(0, kLamp), "SetLamp")) return;
    const ScanParameters p = window();
    if (!expect(::SetScanParameter(0, &p), "SetScanParameter")) return;
    // recover() reuses the same model, so virtual time keeps running from the failed session, and
    // the calibration stage is not repeated.
    r.originOffset = Engine().OriginOffset;
    if (!scan(r, Stage::Scan, true)) return;
    if (!expect(::StopScanEx(0, 0), "StopScanEx")) return;
    r.complete = true;
    const ScannerEngine& engine = Engine();
    // After a successful stop, the scan's ring, filter and reader thread must all be released.
    if (engine.scan.Ring != nullptr || engine.scan.Filter != nullptr || engine.progress.ReaderThread != nullptr) {
        r.problems.push_back("after the fault: the scan's ring, filter or reader outlived its stop");
    }
}

void Session::end() {
    ::TerminateScanner(0);
    model_.reset();
}

}  // namespace zrt::test
