// The two eSCL scanners of one ZRTL5617 device, driven through the tool
// side's scanning code and the engine's public API: the glass, and the film adapter
// whose pages are the frames of the strip in it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "escl/page_sequence.h"
#include "scanning/scanner_session.h"

namespace escl {

// The device both scanners share, open for the server's whole life. Every
// use of the engine runs on the device's own thread, one call after
// another: the job table lets only one job scan at a time, and the thread
// also orders the film preview of the web page. One thread also suits the
// virtual scanner, whose virtual time runs the threads using it in turns.
class EngineDevice {
public:
    // Opens the device on its thread; throws ToolError when it cannot.
    explicit EngineDevice(const std::string& device);
    ~EngineDevice();
    EngineDevice(const EngineDevice&) = delete;
    EngineDevice& operator=(const EngineDevice&) = delete;

    // Runs `task` on the device's thread and returns when it is done,
    // passing on what it throws.
    void run(const std::function<void(zrt::scanning::ScannerSession&)>& task);
    const zrt::scanning::ScannerAreas& areas() const { return areas_; }
    bool filmAdapter() const { return film_; }
    const std::string& name() const { return device_; }

    struct Worker;

private:
    void stop();
    std::string device_;
    zrt::scanning::ScannerAreas areas_;
    bool film_ = false;
    std::unique_ptr<Worker> worker_;
};

// The frames of the film strip as pages: found once per job, then each
// scanned (and made into a picture) as a client asks for it.
class FilmFrames {
public:
    virtual ~FilmFrames() = default;
    // Previews the strip and finds its frames; returns how many.
    virtual size_t find() = 0;
    // Scans frame `index` (0-based, of the last find) as `settings` ask.
    virtual void writeFrame(size_t index, const ScanSettings& settings, PageOutput& out) = 0;
    // The last preview with the frames drawn in, as PNG (previews first
    // when there is none yet).
    virtual std::string previewPng() = 0;
};

// The frames as the film workflow makes them: developed positives.
std::unique_ptr<FilmFrames> MakeDevelopedFilmFrames(EngineDevice& device, const std::string& frameSettings);

std::unique_ptr<ScannerBackend> MakeDocumentBackend(EngineDevice& device);
std::unique_ptr<ScannerBackend> MakeFilmBackend(EngineDevice& device, std::unique_ptr<FilmFrames> frames);

}  // namespace escl
