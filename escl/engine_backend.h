// The two eSCL scanners of one ZRTL5617 device, driven through the tool
// side's scanning code and the engine's public API: the glass, and the film adapter
// whose pages are the frames of the strip in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "escl/page_sequence.h"
#include "scanning/scanner_session.h"

namespace escl {

// The device both scanners share, open for the server's whole life. Every
// use of the engine runs on the device's own thread, one call after
// another: the job table lets only one job scan at a time, and the thread
// also orders the web app's previews. One thread also suits the
// virtual scanner, whose virtual time runs the threads using it in turns.
//
// A device that vanishes (unplugged, powered off) is noticed when a use of
// it fails and a probe after it fails too: it is then closed, reported
// through `log`, and uses of it fail at once with DeviceGone until it is
// opened again, which available() tries at most every `retryMs`.
struct EngineDeviceOptions {
    std::function<void(const std::string&)> log;  // one line of what happened to the device
    int64_t retryMs = 2000;
};

class EngineDevice {
public:
    using Options = EngineDeviceOptions;
    // Opens the device on its thread; throws ToolError when it cannot.
    explicit EngineDevice(const std::string& device, Options options = {});
    ~EngineDevice();
    EngineDevice(const EngineDevice&) = delete;
    EngineDevice& operator=(const EngineDevice&) = delete;

    // Runs `task` on the device's thread and returns when it is done,
    // passing on what it throws.
    void run(const std::function<void(zrt::scanning::ScannerSession&)>& task);
    const zrt::scanning::ScannerAreas& areas() const { return areas_; }
    bool filmAdapter() const { return film_; }
    const std::string& name() const { return device_; }
    // Whether the device is there; when it is not, tries to open it again
    // (no more often than every retryMs).
    bool available();
    void retryEvery(int64_t ms) { retryMs_ = ms; }

    struct Worker;

private:
    void stop();
    void runOnWorker(const std::function<void(zrt::scanning::ScannerSession&)>& task);
    void vanished(const std::string& why);
    std::string device_;
    Options options_;
    std::mutex stateMutex_;  // held while closing or opening it again
    std::atomic<bool> down_{false};
    std::atomic<int64_t> retryMs_;
    int64_t lastAttemptMs_ = 0;
    zrt::scanning::ScannerAreas areas_;
    bool film_ = false;
    std::unique_ptr<Worker> worker_;
};

// What a use of a device that has gone away throws.
class DeviceGone : public PageError {
public:
    using PageError::PageError;
};

// The frames of the film strip as pages: found once per job, then each
// scanned (and made into a picture) as a client asks for it.
class FilmFrames {
public:
    virtual ~FilmFrames() = default;
    // Previews the strip and finds its frames; returns how many.
    virtual size_t find() = 0;
    // Scans frame `index` (0-based, of the last find) as `settings` ask;
    // returns the size of the picture sent: the frame's own, developed.
    virtual PageSize writeFrame(size_t index, const ScanSettings& settings, PageOutput& out) = 0;
};

// The frames as the film workflow makes them: developed positives.
std::unique_ptr<FilmFrames> MakeDevelopedFilmFrames(EngineDevice& device, const std::string& frameSettings);

std::unique_ptr<ScannerBackend> MakeDocumentBackend(EngineDevice& device);
std::unique_ptr<ScannerBackend> MakeFilmBackend(EngineDevice& device, std::unique_ptr<FilmFrames> frames);

}  // namespace escl
