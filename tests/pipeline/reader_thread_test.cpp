/*
 * Runs the real reader thread against a scripted device whose image data an ImageStream serves.
 * Registers 0xA5 to 0xA7 report how many 16-bit words wait, data reads hand out the next bytes,
 * and writing 4 to register 0x03 releases the rest of the stream. FastClock advances time by each
 * requested sleep and only yields, so the reader's waits cost no real time. Each test prepares a
 * 48-bit scan of 48-byte raw lines and starts the reader. It then checks what reaches the ring or
 * ReadScan and, for stops, what the device saw and which engine parts were freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/pipeline/reader_thread.h"
#include "engine/pipeline/scan_stop.h"
#include "platform/clock.h"
#include "tests/pipeline/pipeline_fixture.h"
#include "tests/support/scripted_device.h"

namespace zrt::test {
namespace {

// Sleeping adds ms to now and yields instead of blocking, so time moves only as far as the code
// under test sleeps. now is atomic because the reader thread and the test thread both read it.
class FastClock final : public platform::ClockSource {
public:
    void sleepMs(uint32_t ms) override {
        now += ms;
        std::this_thread::yield();
    }
    uint64_t nowMs() override { return now; }
    std::atomic<uint64_t> now{0};
};

// Image data the scripted controller holds: `released` bytes of `data` are
// waiting, at most `perPoll` of them reported at a time.
class ImageStream {
public:
    // The callbacks run on whichever thread talks to the device, so each one touches the stream
    // under mutex. Reading 0xA5 computes the waiting word count and latches it in words; 0xA6 and
    // 0xA7 then return its middle and low bytes, so one count is read in that order. Example:
    // released 240, pos 0 and perPoll 100 give 100 bytes, which is 50 words, read back as 0, 0,
    // 50.
    void attach(ScriptedDevice& device) {
        device.onRegisterRead = [this](uint8_t reg, unsigned) -> std::optional<uint8_t> {
            std::lock_guard<std::mutex> lock(mutex);
            if (reg == 0xA5) {
                size_t waiting = std::min(released, data.size()) - pos;
                words = static_cast<uint32_t>(std::min(waiting, perPoll) / 2);
                return static_cast<uint8_t>(words >> 16);
            }
            if (reg == 0xA6) return static_cast<uint8_t>(words >> 8);
            if (reg == 0xA7) return static_cast<uint8_t>(words);
            // Registers 0x46 and 0xA4 always read as zero here; any other register gets nullopt
            // from this callback and is left to the scripted device.
            if (reg == 0x46 || reg == 0xA4) return 0;
            return std::nullopt;
        };
        // Records every requested size so tests can check granule alignment, and returns at most
        // what remains of data. It ignores released, and returns an empty vector once pos reaches
        // the end.
        device.onDataRead = [this](size_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(n);
            size_t take = std::min(n, data.size() - pos);
            Bytes out(data.begin() + pos, data.begin() + pos + take);
            pos += take;
            return out;
        };
        device.onRegisterWrite = [this](uint8_t reg, uint8_t value) {
            if (reg == 0x03 && value == 4) {
                std::lock_guard<std::mutex> lock(mutex);
                released = data.size();  // the stop lets the controller flush
            }
        };
    }

    std::mutex mutex;
    Bytes data;
    size_t pos = 0;
    size_t released = 0;
    // One mebibyte, so by default the whole released stream is reported in a single poll.
    size_t perPoll = 1 << 20;
    uint32_t words = 0;
    std::vector<size_t> requests;
};

class ReaderTest : public PipelineTest {
protected:
    // The clock is installed and the stream's callbacks attached before the device is opened, so
    // both are in place from the first exchange.
    void SetUp() override {
        PipelineTest::SetUp();
        platform::InstallClock(&clock);
        stream.attach(device);
        ASSERT_TRUE(engine->device.openDevice("scripted", device.transport()));
    }
    void TearDown() override {
        engine.reset();  // joins a reader still running
        platform::InstallClock(nullptr);
    }

    // A 48-bit document scan of `lines` raw lines of 48 bytes (8 of them
    // pad), the controller holding `released` bytes of a numbered stream.
    void prepareScan(uint32_t lines, size_t released) {
        // 36 valid bytes plus 12 extra make the 48-byte raw line that the stream is cut into.
        startShape({.depth = 48, .channels = 3, .rawLineBytes = 36, .rawLineExtra = 12, .lines = lines});
        engine->config.YRes = 300;
        // Drops the finished-reader handle that startShape made, so CreateReaderThread can install
        // a live one.
        engine->progress.ReaderThread.reset();
        stream.data.resize(size_t{lines} * 48);
        // Each byte is its index times 7, modulo 256, so a misplaced or repeated byte shows up in
        // a comparison.
        for (size_t i = 0; i < stream.data.size(); ++i) stream.data[i] = static_cast<uint8_t>(i * 7);
        stream.released = released;
    }

    // Polls every fake millisecond until the exit code leaves kStillActive. These tests expect 1
    // after a full read and 0 after a device failure.
    uint32_t waitForReaderEnd() {
        while (engine->progress.ReaderThread->ExitCode.load() == kStillActive) platform::SleepMs(1);
        return engine->progress.ReaderThread->ExitCode.load();
    }

    FastClock clock;
    ScriptedDevice device;
    ImageStream stream;
};

TEST_F(ReaderTest, DeliversWholeLinesInGranuleSizedReads) {
    prepareScan(5, 5 * 48);
    stream.perPoll = 100;  // counts that are neither lines nor granules
    ASSERT_TRUE(CreateReaderThread(*engine));
    EXPECT_EQ(waitForReaderEnd(), 1u);
    Bytes ring(5 * 48);
    ASSERT_EQ(engine->scan.Ring->take(ring.data(), 240), 0);
    EXPECT_EQ(ring, stream.data);
    // Every data read must be a whole number of granules, even though the polls reported 100-byte
    // counts.
    for (size_t n : stream.requests) EXPECT_EQ(n % kImageTransferGranule, 0u) << n;
}

TEST_F(ReaderTest, ReadFailureEndsTheReaderWithCodeZero) {
    prepareScan(5, 5 * 48);
    // A failing word-count register ends the reader with 0, and WaitForRawLine then reports no
    // line instead of waiting.
    device.failRegisterReads(0xA5);
    ASSERT_TRUE(CreateReaderThread(*engine));
    EXPECT_EQ(waitForReaderEnd(), 0u);
    EXPECT_FALSE(WaitForRawLine(*engine));
}

TEST_F(ReaderTest, LinesReachTheCallerThroughReadScan) {
    prepareScan(3, 3 * 48);
    ASSERT_TRUE(CreateReaderThread(*engine));
    Bytes out(36);
    for (uint32_t line = 0; line < 3; ++line) {
        ASSERT_EQ(ReadScan(*engine, out.data(), 36), status::Ok);
        // Raw lines lie 48 bytes apart in the stream. Output bytes 0, 2 and 4 are the low bytes of
        // pixel 0's three colours, taken from planes 16 bytes apart.
        const uint8_t* raw = stream.data.data() + line * 48;
        EXPECT_EQ(out[0], raw[0]);   // red of pixel 0
        EXPECT_EQ(out[2], raw[16]);  // green plane starts after 12 valid and 4 pad bytes
        EXPECT_EQ(out[4], raw[32]);
    }
    EXPECT_EQ(engine->request.LinesLeft, 0u);
}

TEST_F(ReaderTest, StopRightAfterStartDrainsAndParks) {
    prepareScan(6, 48);  // one line waiting, the rest comes after the stop command
    // Six lines are still owed to the caller when the stop comes.
    engine->request.LinesLeft = 6;
    ASSERT_TRUE(CreateReaderThread(*engine));
    {
        // The reader may be mid-exchange with the device.
        std::lock_guard<platform::Mutex> exchange(engine->device.exchangeLock());
        device.clearLog();
    }
    // The stop must write command 4 twice, read and discard all held data, free the reader, ring
    // and filter, and clear the line count.
    EXPECT_EQ(StopScan(*engine, 0), status::Ok);
    EXPECT_EQ(stream.pos, stream.data.size());  // everything read and dropped
    const Bytes commands = device.writesTo(0x03);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 4), 2);
    EXPECT_EQ(engine->progress.ReaderThread, nullptr);
    EXPECT_EQ(engine->scan.Ring, nullptr);
    EXPECT_EQ(engine->scan.Filter, nullptr);
    EXPECT_EQ(engine->progress.Lines, 0u);
    EXPECT_EQ(device.registers[0x80] & 0x02, 0x02);  // scan engine disarmed
    EXPECT_EQ(device.registers[0x60] & 0x01, 0);
    // A second stop finds no scan.
    EXPECT_EQ(StopScan(*engine, 0), status::NoScanActive);
}

TEST_F(ReaderTest, StopAfterTheLastLineEndsNormally) {
    prepareScan(2, 2 * 48);
    ASSERT_TRUE(CreateReaderThread(*engine));
    Bytes out(72);
    ASSERT_EQ(ReadScan(*engine, out.data(), 72), status::Ok);
    // Taken under the exchange lock, so the count is not caught mid-exchange with the reader.
    size_t requestsBefore = 0;
    {
        std::lock_guard<platform::Mutex> exchange(engine->device.exchangeLock());
        // With 0xA4 reading 1 after the last line was delivered, StopScan must finish without a
        // stop command or further data reads.
        device.registers[0xA4] = 1;
        device.onRegisterRead = [](uint8_t reg, unsigned) -> std::optional<uint8_t> {
            if (reg == 0xA4) return 1;
            if (reg == 0x46) return 0;
            return std::nullopt;
        };
        device.clearLog();
        requestsBefore = stream.requests.size();
    }
    EXPECT_EQ(StopScan(*engine, 0), status::Ok);
    const Bytes commands = device.writesTo(0x03);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 4), 0);  // no stop command
    EXPECT_EQ(stream.requests.size(), requestsBefore);              // no drain
    EXPECT_EQ(engine->progress.Lines, 0u);
    EXPECT_EQ(engine->scan.Ring, nullptr);
}

}  // namespace
}  // namespace zrt::test
