#include "escl/engine_backend.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "escl/job_table.h"
#include "escl/sink_stream.h"
#include "escl/uuid.h"
#include "imageio/file_format.h"
#include "imageio/positive_writer.h"
#include "imageio/tool_error.h"
#include "imageio/writer_factory.h"
#include "scanning/document_page.h"
#include "scanning/film_scan.h"
#include "scanning/film_workflow.h"
#include "scanning/page_scan.h"
#include "scanning/units.h"

namespace escl {

namespace {

using zrt::imageio::FileType;
using zrt::scanning::ScanRequest;
using zrt::scanning::ScanSource;

// The engine counts 1/4800 inch, eSCL 1/300.
constexpr uint32_t kUnitsPerEscl = zrt::scanning::kUnitsPerInch / 300;

// The settings were checked against the formats the scanner offers.
FileType TypeOf(const std::string& mime) { return zrt::imageio::FileTypeFromMime(mime).value_or(FileType::Jpeg); }

// Film is offered up to the resolution measured to develop within the
// 256 MiB the service is given: frames are spooled and developed a band at
// a time, and a 4800 dpi frame peaks near 125 MiB.
constexpr uint32_t kFilmMostDpi = 4800;

std::vector<uint32_t> Resolutions(const zrt::scanning::ScannerAreas& areas, uint32_t least, uint32_t most) {
    std::vector<uint32_t> list;
    for (const auto& [x, y] : areas.resolutions)
        if (x == y && x >= least && x <= most) list.push_back(x);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

ScannerDescription Describe(const EngineDevice& device, bool film) {
    const zrt::scanning::ScannerAreas& a = device.areas();
    ScannerDescription d;
    d.make = a.vendor.empty() ? "ZRT" : a.vendor;
    d.model = (a.model.empty() ? "5617" : a.model) + (film ? " film" : "");
    d.name = d.make + " " + d.model;
    d.uuid = StableUuid(d.name + "|" + device.name());
    d.input = film ? InputKind::Feeder : InputKind::Platen;
    d.maxWidth = (film ? a.filmWidth : a.flatbedWidth) / kUnitsPerEscl;
    d.maxHeight = (film ? a.filmHeight : a.flatbedHeight) / kUnitsPerEscl;
    if (film) {
        // Developed frames are upright, across the strip or along it: a
        // page of the film scanner may be as wide as the strip is long.
        d.maxWidth = d.maxHeight = std::max(d.maxWidth, d.maxHeight);
        d.colorModes = {"RGB24", "RGB48"};
    }
    // The engine scans film at 300 dpi and more.
    d.resolutions = Resolutions(a, film ? 300 : 0, film ? kFilmMostDpi : UINT32_MAX);
    return d;
}

// The depth a mode is scanned at: line art is thresholded from grey.
uint8_t ScanDepthOf(const std::string& colorMode) { return colorMode == kLineArtMode ? 8 : BitDepthOf(colorMode); }

// Line art, thresholded as its lines arrive: at the client's threshold, or
// at one chosen from a quick scan at `previewDpi` of the same window. Black
// and white need no colour profile.
void WriteLineArt(zrt::scanning::ScannerSession& session, const ScanRequest& request, const ScanSettings& settings,
                  uint16_t previewDpi, std::FILE* file) {
    zrt::imageio::WriteOptions options =
        zrt::scanning::OptionsFor(session, {0, 0, 1, 8, request.resolution}, "", "none", 85);
    options.icc.clear();
    zrt::scanning::DocumentSteps steps;
    steps.lineart = true;
    steps.threshold = settings.threshold ? static_cast<int>(*settings.threshold)
                                         : zrt::scanning::PreviewThreshold(session, request, previewDpi);
    auto writer = zrt::imageio::CreateImageWriter(TypeOf(settings.documentFormat));
    zrt::scanning::ScanDocumentPage(session, request, *writer, file, options, true, steps);
    if (!writer->finish()) throw PageError(writer->error());
}

// Scans `request` into `out` as `settings` ask, row by row: nothing of the
// page is held but the lines in flight and the writer's own buffers.
void WriteEnginePage(EngineDevice& device, ScanRequest request, const ScanSettings& settings, uint16_t previewDpi,
                     PageOutput& out) {
    SinkStream stream(out.write);
    if (!stream.file()) throw PageError("cannot set up the page's stream");
    const uint8_t depth = BitDepthOf(settings.colorMode);
    const zrt::imageio::ImageFormat shape{0, 0, depth >= 24 ? 3u : 1u, depth % 16 == 0 ? 16u : 8u, request.resolution};
    request.stopRequested = [&] { return stream.broken() || (out.stopRequested && out.stopRequested()); };
    device.run([&](zrt::scanning::ScannerSession& session) {
        if (settings.colorMode == kLineArtMode)
            return WriteLineArt(session, request, settings, previewDpi, stream.file());
        const zrt::imageio::WriteOptions options = zrt::scanning::OptionsFor(session, shape, "", "none", 85);
        auto writer = zrt::imageio::CreateImageWriter(TypeOf(settings.documentFormat));
        zrt::scanning::ScanPage(session, request, *writer, stream.file(), options, true);
        if (!writer->finish()) throw PageError(writer->error());
    });
    if (!stream.flush()) throw PageError("the client went away");
}

class SinglePage final : public PageSequence {
public:
    SinglePage(EngineDevice& device, ScanRequest request, ScanSettings settings, uint16_t previewDpi)
        : device_(device), request_(std::move(request)), settings_(std::move(settings)), previewDpi_(previewDpi) {}
    bool hasNext() override { return !done_; }
    void writeNext(PageOutput& out) override {
        // A failed page is not offered again: the job ends with it.
        done_ = true;
        WriteEnginePage(device_, request_, settings_, previewDpi_, out);
    }
    // The window at the resolution, as the engine counts a scan's pixels.
    std::optional<PageSize> pageSize() override {
        const auto pixels = [&](uint32_t units) {
            return static_cast<uint32_t>(uint64_t{units} * request_.resolution / zrt::scanning::kUnitsPerInch);
        };
        return PageSize{pixels(request_.width), pixels(request_.height)};
    }

private:
    EngineDevice& device_;
    ScanRequest request_;
    ScanSettings settings_;
    uint16_t previewDpi_;
    bool done_ = false;
};

class DocumentBackend final : public ScannerBackend {
public:
    explicit DocumentBackend(EngineDevice& device) : device_(device), description_(Describe(device, false)) {}
    const ScannerDescription& description() const override { return description_; }
    bool available() override { return device_.available(); }

    std::unique_ptr<PageSequence> open(const ScanSettings& settings) override {
        const zrt::scanning::ScannerAreas& a = device_.areas();
        ScanRequest r = zrt::scanning::BuildRequest(a, ScanSource::Flatbed, static_cast<uint16_t>(settings.xResolution),
                                                    ScanDepthOf(settings.colorMode), std::nullopt);
        if (settings.region) {
            r.x = a.flatbedX + settings.region->x * kUnitsPerEscl;
            r.y = a.flatbedY + settings.region->y * kUnitsPerEscl;
            r.width = settings.region->width * kUnitsPerEscl;
            r.height = settings.region->height * kUnitsPerEscl;
        }
        r.label = "page";
        // Line art's automatic threshold is chosen on the quickest scan offered.
        const uint16_t previewDpi =
            description_.resolutions.empty() ? r.resolution : static_cast<uint16_t>(description_.resolutions.front());
        return std::make_unique<SinglePage>(device_, r, settings, previewDpi);
    }

private:
    EngineDevice& device_;
    ScannerDescription description_;
};

class FramePages final : public PageSequence {
public:
    FramePages(FilmFrames& frames, ScanSettings settings) : frames_(frames), settings_(std::move(settings)) {}
    bool hasNext() override {
        if (!count_) count_ = frames_.find();
        return next_ < *count_;
    }
    void writeNext(PageOutput& out) override {
        setSize(std::nullopt);
        setSize(frames_.writeFrame(next_++, settings_, out));
    }
    std::optional<PageSize> pageSize() override {
        std::lock_guard lock(sizeMutex_);
        return size_;
    }

private:
    void setSize(std::optional<PageSize> size) {
        std::lock_guard lock(sizeMutex_);
        size_ = size;
    }
    FilmFrames& frames_;
    ScanSettings settings_;
    std::optional<size_t> count_;
    size_t next_ = 0;
    std::mutex sizeMutex_;
    std::optional<PageSize> size_;  // of the frame last sent; none while one is made
};

class FilmBackend final : public ScannerBackend {
public:
    FilmBackend(EngineDevice& device, std::unique_ptr<FilmFrames> frames)
        : device_(device), frames_(std::move(frames)), description_(Describe(device, true)) {}
    const ScannerDescription& description() const override { return description_; }
    bool available() override { return device_.available(); }
    std::unique_ptr<PageSequence> open(const ScanSettings& settings) override {
        return std::make_unique<FramePages>(*frames_, settings);
    }

private:
    EngineDevice& device_;
    std::unique_ptr<FilmFrames> frames_;
    ScannerDescription description_;
};

// The frames as the film workflow makes them: found on a preview, scanned with
// their infrared, developed into positives (inverted, cleaned of dust,
// cropped and upright).
class DevelopedFilmFrames final : public FilmFrames {
public:
    DevelopedFilmFrames(EngineDevice& device, std::string settings) : device_(device), settings_(std::move(settings)) {}

    size_t find() override {
        std::lock_guard lock(mutex_);
        return findLocked();
    }

    PageSize writeFrame(size_t index, const ScanSettings& settings, PageOutput& out) override {
        zrt::scanning::FoundFrame frame;
        zrt::scanning::FrameWindow window;
        std::optional<zrt::develop::FilmBase> base;
        {
            // What the frame needs from the last survey, taken under the lock.
            std::lock_guard lock(mutex_);
            if (index >= frames_.size()) throw PageError("no such frame");
            frame = frames_[index];
            window = zrt::scanning::WindowFor(device_.areas(), strip_.preview, strip_.previewRequest, frame,
                                              static_cast<uint16_t>(settings.xResolution));
            base = strip_.base;
        }
        return writeDeveloped(frame, window.request, base, settings, out);
    }

private:
    size_t findLocked() {
        device_.run([&](zrt::scanning::ScannerSession& session) {
            zrt::scanning::SetUpFilmScan(session, true, "none", 85);
            strip_ =
                zrt::scanning::SurveyStrip(session, device_.areas(), kPreviewDpi, settings_, nullptr, std::nullopt);
        });
        // A frame mostly beyond the film area cannot be scanned: it is no page.
        frames_.clear();
        for (const zrt::scanning::FoundFrame& f : strip_.found)
            if (!zrt::scanning::WindowFor(device_.areas(), strip_.preview, strip_.previewRequest, f, kPreviewDpi)
                     .outside)
                frames_.push_back(f);
        return frames_.size();
    }

    PageSize writeDeveloped(const zrt::scanning::FoundFrame& frame, ScanRequest request,
                            const std::optional<zrt::develop::FilmBase>& base, const ScanSettings& settings,
                            PageOutput& out) {
        const uint16_t dpi = static_cast<uint16_t>(settings.xResolution);
        PageSize size;
        device_.run([&](zrt::scanning::ScannerSession& session) {
            const zrt::imageio::WriteOptions options = zrt::scanning::SetUpFilmScan(session, true, "none", 85);
            request.stopRequested = out.stopRequested;
            // The frame is spooled and developed a band at a time straight
            // into the page: its memory stays bounded whatever its size.
            const std::unique_ptr<zrt::scanning::SpooledFrame> scan = zrt::scanning::ScanFrame(session, request, true);
            SinkStream stream(out.write);
            const uint32_t bits = BitDepthOf(settings.colorMode) == 48 ? 16 : 8;
            zrt::imageio::PositiveWriter writer(stream.file(), TypeOf(settings.documentFormat), dpi, bits, options);
            const zrt::scanning::DevelopedFrame developed = zrt::scanning::DevelopFrame(
                *scan, base, frame, dpi, {}, writer, "frame " + std::to_string(frame.number) + ": ");
            size = {developed.result.width, developed.result.height};
            if (!stream.flush()) throw PageError("the client went away");
        });
        return size;
    }

    static constexpr uint16_t kPreviewDpi = 300;
    EngineDevice& device_;
    std::string settings_;
    zrt::scanning::FilmStrip strip_;                 // the last survey
    std::vector<zrt::scanning::FoundFrame> frames_;  // its frames that can be scanned
    std::mutex mutex_;                               // the last survey and its frames
};

}  // namespace

struct EngineDevice::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;  // the task to run; null when none
    uint64_t started = 0, finished = 0;
    bool stopping = false;
    std::optional<zrt::scanning::ScannerSession> session;
    std::exception_ptr openFailure;
    bool closeRequested = false, reopenRequested = false;  // guarded by mutex
    std::thread thread;

    void open(const std::string& device) {
        session.reset();
        openFailure = nullptr;
        try {
            session.emplace(device);
        } catch (...) {
            openFailure = std::current_exception();
        }
    }

    void serve(const std::string& device) {
        // The session is the thread's own: opened, used and closed here.
        open(device);
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || task; });
            if (!task) break;
            const bool close = std::exchange(closeRequested, false), reopen = std::exchange(reopenRequested, false);
            lock.unlock();
            if (close) {
                session.reset();
                openFailure = std::make_exception_ptr(DeviceGone("the scanner is not connected"));
            }
            if (reopen) open(device);
            task();
            lock.lock();
            task = nullptr;
            ++finished;
            changed.notify_all();
        }
        lock.unlock();
        session.reset();
    }
};

EngineDevice::EngineDevice(const std::string& device, Options options)
    : device_(device), options_(std::move(options)), retryMs_(options_.retryMs), worker_(std::make_unique<Worker>()) {
    worker_->thread = std::thread([this] { worker_->serve(device_); });
    try {
        runOnWorker([&](zrt::scanning::ScannerSession& session) {
            areas_ = session.areas();
            film_ = session.filmAdapterPresent();
        });
    } catch (...) {
        stop();
        throw;
    }
}

EngineDevice::~EngineDevice() { stop(); }

void EngineDevice::stop() {
    if (!worker_->thread.joinable()) return;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
    }
    worker_->changed.notify_all();
    worker_->thread.join();
}

void EngineDevice::run(const std::function<void(zrt::scanning::ScannerSession&)>& task) {
    if (down_) throw DeviceGone("the scanner is not connected");
    try {
        runOnWorker(task);
    } catch (const PageError&) {
        throw;  // the client went away, or the job was stopped: the device is fine
    } catch (const std::exception& e) {
        // A failure may be the device's going: a probe tells.
        try {
            runOnWorker([](zrt::scanning::ScannerSession& session) { session.filmAdapterPresent(); });
        } catch (const std::exception&) {
            vanished(e.what());
            throw DeviceGone(std::string("the scanner went away: ") + e.what());
        }
        throw;
    }
}

void EngineDevice::vanished(const std::string& why) {
    std::lock_guard lock(stateMutex_);
    if (down_.exchange(true)) return;
    lastAttemptMs_ = SteadyMs();
    // Closed on its thread, so that opening it again starts afresh.
    {
        std::lock_guard workerLock(worker_->mutex);
        worker_->closeRequested = true;
    }
    try {
        runOnWorker([](zrt::scanning::ScannerSession&) {});
    } catch (const std::exception&) {}
    if (options_.log)
        options_.log("the scanner " + device_ + " went away (" + why + "); new jobs are refused until it is back");
}

bool EngineDevice::available() {
    if (!down_) return true;
    // One thread tries to open it again; the others hear it is not there yet.
    std::unique_lock lock(stateMutex_, std::try_to_lock);
    if (!lock || !down_) return !down_;
    const int64_t now = SteadyMs();
    if (now - lastAttemptMs_ < retryMs_) return false;
    lastAttemptMs_ = now;
    {
        std::lock_guard workerLock(worker_->mutex);
        worker_->reopenRequested = true;
    }
    try {
        runOnWorker([](zrt::scanning::ScannerSession&) {});
    } catch (const std::exception&) {
        return false;  // still away
    }
    down_ = false;
    if (options_.log) options_.log("the scanner " + device_ + " is back");
    return true;
}

void EngineDevice::runOnWorker(const std::function<void(zrt::scanning::ScannerSession&)>& task) {
    std::exception_ptr failure;
    std::unique_lock lock(worker_->mutex);
    // Tasks come from the server's threads: each waits for the one before.
    worker_->changed.wait(lock, [&] { return !worker_->task; });
    const uint64_t ticket = ++worker_->started;
    worker_->task = [&] {
        try {
            if (worker_->openFailure) std::rethrow_exception(worker_->openFailure);
            task(*worker_->session);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    worker_->changed.notify_all();
    worker_->changed.wait(lock, [&] { return worker_->finished >= ticket; });
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<FilmFrames> MakeDevelopedFilmFrames(EngineDevice& device, const std::string& frameSettings) {
    return std::make_unique<DevelopedFilmFrames>(device, frameSettings);
}

std::unique_ptr<ScannerBackend> MakeDocumentBackend(EngineDevice& device) {
    return std::make_unique<DocumentBackend>(device);
}

std::unique_ptr<ScannerBackend> MakeFilmBackend(EngineDevice& device, std::unique_ptr<FilmFrames> frames) {
    return std::make_unique<FilmBackend>(device, std::move(frames));
}

}  // namespace escl
