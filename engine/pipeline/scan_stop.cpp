/*
 * Ends a scan either normally or early. FinishScan joins the reader, frees the ring, filter and
 * line buffer, waits for motion to end, returns the film adapter and carriage, and lowers the
 * control lines. AbortScan first waits briefly for a first line, stops the reader, sends the stop
 * command twice, drains what the controller still holds and nudges the carriage, then calls
 * FinishScan. StopScan chooses between the two from LinesLeft and the controller's completion bit.
 * The reader is always joined before the ring it writes into is freed.
 */
#include "engine/pipeline/scan_stop.h"

#include <new>
#include <vector>

#include "engine/motion/carriage_motion.h"
#include "engine/pipeline/line_filter.h"
#include "engine/pipeline/reader_thread.h"
#include "engine/pipeline/scan_ring.h"
#include "platform/clock.h"

namespace zrt {
namespace {

constexpr uint32_t kDrainBlock = 4096;
constexpr uint32_t kFastReturnLimit = 1000;  // 1/4800 inch

void FreeScanObjects(ScannerEngine& engine) {
    // release frees the buffer before the ring object is destroyed. Swapping the line buffer with
    // an empty vector gives back its memory.
    if (engine.scan.Ring != nullptr) {
        engine.scan.Ring->release();
        engine.scan.Ring.reset();
    }
    engine.scan.Filter.reset();
    std::vector<uint8_t>().swap(engine.scan.LineBuffer);
}

// Step 4 of the early stop: a scan stopped before its first line lets the
// controller deliver one, so that the stop command meets a running job.
void WaitForFirstRawLine(ScannerEngine& engine) {
    ScanProgress& progress = engine.progress;
    // The wait applies only to an unsplit scan whose RawLinesLeft still equals Lines. AbortScan
    // calls this only while a reader handle exists, which the loop below dereferences.
    if (progress.Split != 0 || progress.RawLinesLeft != progress.Lines || engine.scan.Ring == nullptr) {
        return;
    }
    uint32_t length = progress.RawLineBytes + progress.RawLineExtra;
    // The wait ends once one raw line is in the ring, the reader has exited, or the poll limit of
    // 10 ms sleeps is used up.
    for (uint32_t polls = 0; polls < kAbortFirstLinePollLimit; ++polls) {
        if (engine.scan.Ring->used() >= length) {
            return;
        }
        if (progress.ReaderThread->ExitCode.load(std::memory_order_acquire) != kStillActive) {
            return;
        }
        platform::SleepMs(10);
    }
}

void ReadUnused4D(ScannerEngine& engine) {
    uint8_t ignored = 0;
    engine.device.readControllerRegister(0x4D, ignored);
}

// Step 10: what the controller still holds is read and dropped. The
// controller hands out whole granules only: a rest smaller than one, or a
// read it refuses, would otherwise keep the drain (and the busy flag)
// forever.
StatusCode DrainController(ScannerEngine& engine) {
    uint32_t n = 0;
    if (!ReadAvailableBytes(engine, n)) {
        return status::StopCommandFailed;
    }
    // Example: 4100 bytes available gives a first block of 4096. If 4 bytes then remain, the loop
    // stops, because that is less than one granule.
    while (n >= kImageTransferGranule) {
        uint32_t block = n < kDrainBlock ? n : kDrainBlock;
        block -= block % kImageTransferGranule;
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[block]);
        if (buffer == nullptr) {
            return status::DrainBufferFailed;
        }
        // A refused image read ends the drain with Ok rather than an error.
        if (!engine.device.readImageData(buffer.get(), block)) {
            return status::Ok;
        }
        if (!ReadAvailableBytes(engine, n)) {
            return status::StopCommandFailed;
        }
    }
    return status::Ok;
}

}  // namespace

bool ReadAvailableBytes(ScannerEngine& engine, uint32_t& n) {
    uint32_t words = 0;
    if (!engine.device.readRegisterTriple(0xA5, words)) {
        return false;
    }
    // The register counts words, so bytes are twice that, the same conversion TransferOnce uses.
    n = 2 * words;
    return true;
}

void JoinReader(ScannerEngine& engine) {
    ScanProgress& progress = engine.progress;
    if (progress.ReaderThread == nullptr) {
        return;
    }
    // The flag is set first so the loop exits, then the code polls every 100 ms until an exit code
    // has been published before joining.
    progress.StopRequest.store(1, std::memory_order_release);
    while (progress.ReaderThread->ExitCode.load(std::memory_order_acquire) == kStillActive) {
        platform::SleepMs(100);
    }
    if (progress.ReaderThread->thread.joinable()) {
        progress.ReaderThread->thread.join();
    }
    // With the handle gone, a later AbortScan goes straight to FinishScan.
    progress.ReaderThread.reset();
}

StatusCode FinishScan(ScannerEngine& engine) {
    ScanConfig& config = engine.config;
    // A replay only closes its file.
    if (config.Source == LightSource::InfraredReplay) {
        engine.scan.IRFile.close();
        return status::Ok;
    }
    JoinReader(engine);
    FreeScanObjects(engine);
    // A film scan with infrared has written its last plane.
    if (config.Source == LightSource::FilmInfrared) {
        engine.scan.IRFile.close();
    }
    StatusCode st = WaitMotionEnd(engine, 0);
    if (st != status::Ok) {
        return st;
    }
    if (!engine.device.setControlLine(6, 0)) {
        return status::ScanLine6Failed;
    }
    // A failed film adapter move is held until the carriage is home, then reported in place of Ok.
    StatusCode filmStatus = status::Ok;
    if (IsFilm(config.Source)) {
        filmStatus = MoveFilmAdapter(engine, 0, 2);
    }
    if (engine.highResDriveEngaged) {
        st = SetHighResolutionDrive(engine, 0);
        if (st != status::Ok) {
            return st;
        }
    }
    // Fast return applies when the window ends before 1000 units, e.g. OriginY 500 plus
    // HeightUnits 400.
    uint8_t fast = config.OriginY + config.HeightUnits < kFastReturnLimit ? 1 : 0;
    st = ReturnHome(engine, 0, fast);
    if (st != status::Ok) {
        return st;
    }
    if (filmStatus != status::Ok) {
        return filmStatus;
    }
    config.TimingVariant = 0;
    // Clearing Lines makes a later AbortScan report NoScanActive.
    engine.progress.Lines = 0;
    if (!engine.device.setRegisterField(0x80, 1, 1, 1)) {
        return status::StopReg80Failed;
    }
    if (!engine.device.setControlLine(15, 0)) {
        return status::Ok;
    }
    if (!engine.device.setRegisterField(0x60, 0, 0, 0)) {
        return status::Register60Failed;
    }
    engine.device.setControlLine(11, 0);
    return status::Ok;
}

StatusCode AbortScan(ScannerEngine& engine) {
    if (engine.config.Source == LightSource::InfraredReplay) {
        return status::Ok;
    }
    if (engine.progress.Lines == 0) {
        return status::NoScanActive;
    }
    if (engine.progress.ReaderThread == nullptr) {
        return FinishScan(engine);
    }
    // This wait must come before JoinReader, which sets the stop flag and ends the reader that
    // fills the ring.
    WaitForFirstRawLine(engine);
    JoinReader(engine);
    // The value 4 is written to 0x03 twice, with a carriage nudge before and after the second
    // write. The results of the later motion waits are ignored.
    if (!engine.device.writeControllerRegister(0x03, 4)) {
        return status::StopCommandFailed;
    }
    StatusCode st = WaitMotionEnd(engine, 1);
    if (st != status::Ok) {
        return st;
    }
    ReadUnused4D(engine);
    platform::SleepMs(1000);
    WaitMotionEnd(engine, 1);
    ReadUnused4D(engine);
    st = DrainController(engine);
    if (st != status::Ok) {
        return st;
    }
    WaitMotionEnd(engine, 1);
    ReadUnused4D(engine);
    st = MoveCarriage(engine, kHeldNudge);
    if (st != status::Ok) {
        return st;
    }
    if (!engine.device.writeControllerRegister(0x03, 4)) {
        return status::StopCommandFailed;
    }
    st = MoveCarriage(engine, kHeldNudge);
    if (st != status::Ok) {
        return st;
    }
    ReadUnused4D(engine);
    return FinishScan(engine);
}

StatusCode StopScan(ScannerEngine& engine, int32_t /*option*/) {
    // Any LinesLeft other than zero takes the early stop. At zero, bit 0 of 0xA4 chooses the
    // normal finish.
    if (engine.request.LinesLeft != 0) {
        return AbortScan(engine);
    }
    uint8_t value = 0;
    // An unreadable completion bit is taken as "not complete": the early
    // stop then makes sure the controller holds nothing more.
    if (engine.device.readControllerRegister(0xA4, value) && (value & 0x01)) {
        return FinishScan(engine);
    }
    return AbortScan(engine);
}

}  // namespace zrt
