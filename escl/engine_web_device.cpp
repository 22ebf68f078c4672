/*
 * Serves the web app's interactive scanning, with one device for the glass and one for the film
 * adapter, and every use of the scanner goes through EngineDevice::run. The glass device scans a
 * preview or an area into an in-memory Picture and encodes chosen pages into one file later. The
 * film device surveys the strip at each preview and keeps that survey behind the shot's `kept`
 * pointer. Later calls find the frame under a box the user draws on that preview, then scan and
 * develop it or quickly develop it from the preview's own pixels. Files are built in memory
 * through a SinkStream that appends to a string, and a call made to the wrong kind of scanner
 * throws.
 */
#include "escl/engine_web_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "develop/scan_source.h"
#include "escl/sink_stream.h"
#include "imageio/file_format.h"
#include "imageio/positive_writer.h"
#include "imageio/preview_image.h"
#include "imageio/writer_factory.h"
#include "scanning/film_frames.h"
#include "scanning/film_scan.h"
#include "scanning/film_workflow.h"
#include "scanning/page_scan.h"
#include "scanning/units.h"

namespace escl {

namespace {

namespace imageio = zrt::imageio;
namespace scanning = zrt::scanning;
using imageio::FileType;
using scanning::kMmPerInch;
using scanning::ScanRequest;
using scanning::ScanSource;

// The API checked the type against the formats offered.
FileType TypeOf(const std::string& mime) { return imageio::FileTypeFromMime(mime).value_or(FileType::Jpeg); }

// Writes through `write` into a string, for a file held in memory.
template <typename Write>
std::string InMemory(Write write) {
    std::string bytes;
    // The sink always accepts the bytes, so only setting up or flushing the stream can fail.
    SinkStream stream([&](const char* data, size_t size) {
        bytes.append(data, size);
        return true;
    });
    if (!stream.file()) throw std::runtime_error("cannot set up a file in memory");
    write(stream.file());
    // Buffered bytes reach `bytes` only on flush; without it the string could end short.
    if (!stream.flush()) throw std::runtime_error("cannot write a file in memory");
    return bytes;
}

std::string EncodePictures(const std::vector<const Picture*>& pages, const std::string& mime,
                           const imageio::WriteOptions& options) {
    return InMemory([&](std::FILE* file) {
        auto writer = imageio::CreateImageWriter(TypeOf(mime));
        // Only PDF takes several pages; any other type writes page 0 alone, so three pages sent as
        // PNG give a file of the first one.
        const bool many = mime == "application/pdf";
        bool ok = true;
        for (size_t i = 0; ok && i < (many ? pages.size() : 1); ++i) {
            const Picture& p = *pages[i];
            const imageio::ImageFormat format{p.width, p.height, p.channels, p.bits, p.dpi};
            // Each page is checked before the writer touches it, so a format the type cannot hold
            // throws with the reason instead of writing part of a file.
            if (const std::string why = imageio::Unsupported(TypeOf(mime), format, options); !why.empty())
                throw std::runtime_error(why);
            // The first page opens the file with its own format; each later page starts a page of
            // its own format.
            ok = i == 0 ? writer->begin(file, format, options) : writer->nextPage(format);
            if (ok) ok = writer->writeRows(p.rows.data(), p.height);
        }
        // A failure at any step ends the loop and skips finish; either way the writer's message is
        // thrown.
        if (!ok || !writer->finish()) throw std::runtime_error(writer->error());
    });
}

std::string PreviewPng(const imageio::PreviewImage& preview) {
    return InMemory([&](std::FILE* file) {
        auto writer = imageio::CreateImageWriter(FileType::Png);
        imageio::WriteOverlay(preview, {}, *writer, file);
    });
}

// Scans `request` into memory, reporting the rows as they come.
Picture ScanPicture(scanning::ScannerSession& session, ScanRequest request, const WorkProgress& progress) {
    // The engine polls this flag through stopRequested, and the progress callback sets it when it
    // returns false.
    std::atomic<bool> stop{false};
    request.stopRequested = [&] { return stop.load(); };
    const scanning::ScanGeometry g = scanning::PrepareScan(session, request);
    Picture p{g.pixels, g.lines, g.samplesPerPixel, g.bitsPerSample, request.resolution, {}};
    // Reserved once for the whole picture so appending rows never reallocates.
    p.rows.reserve(size_t(g.lineBytes) * g.lines);
    scanning::StreamScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        p.rows.insert(p.rows.end(), data, data + size_t(rows) * g.lineBytes);
        // Done is bytes received over bytes expected, e.g. 250 of 1000 lines of 3000 bytes gives
        // 0.25; the max with 1 keeps a scan of zero lines from dividing by zero.
        if (progress && !progress(double(p.rows.size()) / (double(g.lineBytes) * std::max(g.lines, 1u)))) stop = true;
    });
    // A stopped scan returns only the rows received, though the height still gives the full line
    // count.
    return p;
}

class GlassWebDevice final : public WebDevice {
public:
    explicit GlassWebDevice(EngineDevice& device) : device_(device) {}
    bool available() override { return device_.available(); }

    // Scans the whole flatbed in 24-bit colour at previewDpi and sends it as PNG with the glass
    // size in mm, the frame in which the app gives areas back.
    PreviewShot preview() override {
        const scanning::ScannerAreas& a = device_.areas();
        Picture picture;
        PreviewShot shot;
        device_.run([&](scanning::ScannerSession& session) {
            ScanRequest r = scanning::BuildRequest(a, ScanSource::Flatbed, previewDpi(), 24, std::nullopt);
            r.label = "preview";
            // The options need the session, so they are made inside run, before the scan.
            const imageio::WriteOptions options = writeOptions(session, 24, r.resolution);
            picture = ScanPicture(session, r, {});
            shot.png = EncodePictures({&picture}, "image/png", options);
        });
        shot.widthMm = scanning::UnitsToMm(a.flatbedWidth);
        shot.heightMm = scanning::UnitsToMm(a.flatbedHeight);
        return shot;
    }

    Picture scanArea(const MmBox& area, uint32_t dpi, uint32_t depth, const WorkProgress& progress) override {
        const scanning::ScannerAreas& a = device_.areas();
        ScanRequest r = scanning::BuildRequest(a, ScanSource::Flatbed, static_cast<uint16_t>(dpi),
                                               static_cast<uint8_t>(depth), std::nullopt);
        // The area is in mm from the flatbed's corner: it is converted to engine units and offset
        // by the flatbed's origin.
        r.x = a.flatbedX + scanning::MmToUnits(area.left);
        r.y = a.flatbedY + scanning::MmToUnits(area.top);
        r.width = scanning::MmToUnits(area.width);
        r.height = scanning::MmToUnits(area.height);
        r.label = "page";
        Picture picture;
        device_.run([&](scanning::ScannerSession& session) {
            writeOptions(session, depth, dpi);  // the encoding the picture is scanned with
            picture = ScanPicture(session, r, progress);
        });
        return picture;
    }

    DevelopedFrame scanFrame(const PreviewShot&, const MmBox&, uint32_t, const DevelopChoice&, const std::string&,
                             uint32_t, const WorkProgress&) override {
        throw std::runtime_error("the glass has no film frames");
    }
    DevelopedFrame quickDevelop(const PreviewShot&, const MmBox&, const DevelopChoice&) override {
        throw std::runtime_error("the glass has no film frames");
    }

    EncodedFile encode(const std::vector<const Picture*>& pages, const std::string& mime) override {
        // The options and the size reported come from the first page, so there must be one.
        if (pages.empty()) throw std::runtime_error("no pages");
        imageio::WriteOptions options;
        device_.run([&](scanning::ScannerSession& session) {
            // The encoding the pages were scanned with: their profile and metadata.
            options = writeOptions(session, pages.front()->channels * pages.front()->bits, pages.front()->dpi);
        });
        return {EncodePictures(pages, mime, options), mime, pages.front()->width, pages.front()->height};
    }

private:
    uint16_t previewDpi() const {
        // The least resolution of 50 dpi or more: enough to see a page's layout.
        uint16_t best = 0;
        // Only square resolutions count. For 75, 150 and 300 the result is 75, for 30 and 40 it is
        // 40, and with none square it falls back to 75.
        for (const auto& [x, y] : device_.areas().resolutions) {
            if (x != y) continue;
            // Below 50 dpi the larger value is taken; once one of 50 or more is seen, only a
            // smaller one that is still at least 50 replaces it.
            if (x >= 50 ? best < 50 || x < best : x > best) best = x;
        }
        return best ? best : 75;
    }
    static imageio::WriteOptions writeOptions(scanning::ScannerSession& session, uint32_t depth, uint32_t dpi) {
        // Depth 24 gives three 8-bit channels, 48 gives three 16-bit channels, 16 gives one 16-bit
        // channel, and 8 gives one 8-bit channel.
        const imageio::ImageFormat shape{0, 0, depth >= 24 ? 3u : 1u, depth % 16 == 0 ? 16u : 8u, dpi};
        return scanning::OptionsFor(session, shape, "", "none", 90);
    }
    EngineDevice& device_;
};

// What a film preview keeps for the frames scanned from it: the survey of
// the strip, its frames that can be scanned.
struct FilmPreview {
    scanning::FilmStrip strip;
    std::vector<scanning::FoundFrame> found;
};

class FilmWebDevice final : public WebDevice {
public:
    FilmWebDevice(EngineDevice& device, std::string settings) : device_(device), settings_(std::move(settings)) {}
    bool available() override { return device_.available(); }

    PreviewShot preview() override {
        // Shared so that the survey outlives this call inside the shot, for scanFrame and
        // quickDevelop on the same preview.
        auto kept = std::make_shared<FilmPreview>();
        device_.run([&](scanning::ScannerSession& session) {
            scanning::SetUpFilmScan(session, true, "none", 90);
            kept->strip =
                scanning::SurveyStrip(session, device_.areas(), kPreviewDpi, settings_, nullptr, std::nullopt);
        });
        const scanning::FilmStrip& strip = kept->strip;
        // Frames whose window at the preview resolution lies mostly beyond the film area are
        // dropped, so neither the app nor frameFor ever sees them.
        for (const scanning::FoundFrame& f : strip.found)
            if (!scanning::WindowFor(device_.areas(), strip.preview, strip.previewRequest, f, kPreviewDpi).outside)
                kept->found.push_back(f);
        // The strip is shown lying along the page, as its frames come out
        // developed (turned about the diagonal): boxes are given that way.
        PreviewShot shot;
        // Transposing swaps the axes, so the shown width is the preview's height.
        shot.png = PreviewPng(transposed(strip.preview));
        shot.widthMm = toMm(strip.preview.height);
        shot.heightMm = toMm(strip.preview.width);
        for (const scanning::FoundFrame& f : kept->found)
            shot.frames.push_back({toMm(f.top), toMm(f.left), toMm(f.bottom - f.top + 1), toMm(f.right - f.left + 1)});
        shot.kept = kept;
        return shot;
    }

    Picture scanArea(const MmBox&, uint32_t, uint32_t, const WorkProgress&) override {
        throw std::runtime_error("the film scanner scans frames, not areas");
    }

    DevelopedFrame scanFrame(const PreviewShot& shot, const MmBox& box, uint32_t dpi, const DevelopChoice& how,
                             const std::string& mime, uint32_t bits, const WorkProgress& progress) override {
        // The survey comes from the shot, so the frame is placed on the same strip the user saw,
        // whatever was previewed since.
        const FilmPreview& kept = keptPreview(shot);
        const scanning::FoundFrame frame = frameFor(kept, box);
        const scanning::FrameWindow window = scanning::WindowFor(
            device_.areas(), kept.strip.preview, kept.strip.previewRequest, frame, static_cast<uint16_t>(dpi));
        // The check is repeated at the requested resolution because a box drawn by hand may not
        // match any kept frame.
        if (window.outside) throw std::runtime_error("the frame lies mostly beyond the film area");
        ScanRequest request = window.request;
        double done = 0;
        // A report with a zero total leaves the last fraction in place.
        request.progress = [&](const std::string&, uint64_t part, uint64_t total) {
            if (total) done = double(part) / double(total);
        };
        // The web callback is asked with the latest fraction each time the engine polls; returning
        // false stops the scan.
        request.stopRequested = [&] { return progress && !progress(done); };
        DevelopedFrame out;
        device_.run([&](scanning::ScannerSession& session) {
            const imageio::WriteOptions options = scanning::SetUpFilmScan(session, true, "none", 90);
            const std::unique_ptr<scanning::SpooledFrame> scan = scanning::ScanFrame(session, request, true);
            out = develop(kept, frame, *scan, dpi, how, mime, bits, options);
        });
        return out;
    }

    DevelopedFrame quickDevelop(const PreviewShot& shot, const MmBox& box, const DevelopChoice& how) override {
        const FilmPreview& kept = keptPreview(shot);
        const scanning::FoundFrame frame = frameFor(kept, box);
        // The frame is developed from the 300 dpi preview already held, so the only use of the
        // device is getting the encoding options.
        const zrt::develop::Image16 whole = scanning::AsImage(kept.strip.preview);
        // Clamping keeps the crop inside the preview and at least 1×1, e.g. left -5 becomes 0 and
        // a right edge past the image becomes width-1.
        const int32_t left = std::clamp(frame.left, 0, int32_t(whole.width) - 1);
        const int32_t top = std::clamp(frame.top, 0, int32_t(whole.height) - 1);
        const int32_t right = std::clamp(frame.right, left, int32_t(whole.width) - 1);
        const int32_t bottom = std::clamp(frame.bottom, top, int32_t(whole.height) - 1);
        zrt::develop::Image16 crop(right - left + 1, bottom - top + 1, 3);
        // Copied a row at a time, three samples per pixel.
        for (uint32_t y = 0; y < crop.height; ++y)
            std::copy_n(&whole.samples[whole.index(left, top + y)], size_t(crop.width) * 3,
                        &crop.samples[crop.index(0, y)]);
        DevelopChoice quick = how;
        quick.clean = false;  // the preview has no infrared
        imageio::WriteOptions options;
        device_.run(
            [&](scanning::ScannerSession& session) { options = scanning::SetUpFilmScan(session, false, "none", 90); });
        zrt::develop::ImageSource source(crop);
        // Always an 8-bit PNG at the preview's resolution, fast to make and show.
        return develop(kept, frame, source, kPreviewDpi, quick, "image/png", 8, options);
    }

    EncodedFile encode(const std::vector<const Picture*>&, const std::string&) override {
        throw std::runtime_error("the film scanner's frames are files already");
    }

private:
    static const FilmPreview& keptPreview(const PreviewShot& shot) {
        // `kept` is null when the shot came from no film preview.
        if (!shot.kept) throw std::runtime_error("preview the strip first");
        // The cast relies on `kept` having been set by this class's preview, which stores a
        // FilmPreview.
        return *static_cast<const FilmPreview*>(shot.kept.get());
    }

    // At 300 dpi, 300 px is 1 inch, or 25.4 mm.
    static double toMm(int32_t pixels) { return pixels / double(kPreviewDpi) * kMmPerInch; }
    // Rounds to the nearest pixel: 25.4 mm gives 300.
    static int32_t toPixels(double mm) { return static_cast<int32_t>(std::lround(mm / kMmPerInch * kPreviewDpi)); }

    static imageio::PreviewImage transposed(const imageio::PreviewImage& p) {
        // Six bytes per pixel; pixel (x, y) moves to (y, x), so width and height swap.
        imageio::PreviewImage t{p.height, p.width, p.dpi, std::vector<uint8_t>(p.pixels.size())};
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x)
                std::copy_n(&p.pixels[(size_t(y) * p.width + x) * 6], 6, &t.pixels[(size_t(x) * t.width + y) * 6]);
        return t;
    }

    // The user's box (on the strip as shown) as a found frame: the film kind of the frame found
    // most under it (a box drawn anew counts as a negative).
    static scanning::FoundFrame frameFor(const FilmPreview& kept, const MmBox& box) {
        // The end pixels are inclusive, so a 25.4 mm box starting at 0 spans pixels 0 to 299.
        scanning::FoundFrame f{0,
                               toPixels(box.top),
                               toPixels(box.left),
                               toPixels(box.top + box.height) - 1,
                               toPixels(box.left + box.width) - 1,
                               0,
                               true};
        // The kept frame with the largest overlap lends its number, kind and film. A tie keeps the
        // earlier frame, and with no overlap the box keeps number 0 and counts as a negative.
        int64_t most = 0;
        for (const scanning::FoundFrame& g : kept.found) {
            // E.g. box 0..299 against a frame at 100..399 gives w = 200.
            const int64_t w = std::min(f.right, g.right) - std::max(f.left, g.left) + 1;
            const int64_t h = std::min(f.bottom, g.bottom) - std::max(f.top, g.top) + 1;
            if (w > 0 && h > 0 && w * h > most) {
                most = w * h;
                f.number = g.number;
                f.kind = g.kind;
                f.negative = g.negative;
            }
        }
        return f;
    }

    // Develops `scan` into a file of `mime` held in memory.
    static DevelopedFrame develop(const FilmPreview& kept, const scanning::FoundFrame& frame,
                                  zrt::develop::ScanSource& scan, uint32_t dpi, const DevelopChoice& how,
                                  const std::string& mime, uint32_t bits, const imageio::WriteOptions& options) {
        scanning::DevelopChoices choices;
        // Any other name gives an empty choice.
        choices.film = how.film == "negative" ? "neg" : how.film == "positive" ? "pos" : how.film == "bw" ? "bw" : "";
        // Levels are set only when both points are given; an equal value in any one channel
        // throws, since the two points would then be the same density.
        if (how.black && how.white) {
            for (int c = 0; c < 3; ++c)
                if ((*how.black)[c] == (*how.white)[c])
                    throw std::runtime_error("the black and white points are the same density");
            choices.levels = zrt::develop::Levels{*how.black, *how.white};
        }
        choices.clean = how.clean;
        scanning::DevelopedFrame developed;
        // The positive is written straight into the in-memory file as it is developed.
        std::string bytes = InMemory([&](std::FILE* file) {
            imageio::PositiveWriter writer(file, TypeOf(mime), dpi, bits, options);
            developed = scanning::DevelopFrame(scan, kept.strip.base, frame, dpi, choices, writer, "");
        });
        DevelopedFrame out;
        // The size is the developed picture's, after cropping and turning, not the scan window's.
        out.file = {std::move(bytes), mime, developed.result.width, developed.result.height};
        out.film = zrt::develop::FilmTypeName(developed.film);
        out.black = developed.result.levels.black;
        out.white = developed.result.levels.white;
        return out;
    }

    static constexpr uint16_t kPreviewDpi = 300;
    EngineDevice& device_;
    std::string settings_;
};

}  // namespace

std::unique_ptr<WebDevice> MakeGlassWebDevice(EngineDevice& device) { return std::make_unique<GlassWebDevice>(device); }

std::unique_ptr<WebDevice> MakeFilmWebDevice(EngineDevice& device, const std::string& frameSettings) {
    return std::make_unique<FilmWebDevice>(device, frameSettings);
}

}  // namespace escl
