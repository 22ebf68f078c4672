#include "escl/engine_web_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "develop/develop.h"
#include "escl/sink_stream.h"
#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/film_frames.h"
#include "tools/zrtscan/film_scan.h"
#include "tools/zrtscan/image_writer.h"
#include "tools/zrtscan/positive_writer.h"
#include "tools/zrtscan/tool_error.h"

namespace escl {

namespace {

using zrtscan::ScanRequest;
using zrtscan::ScanSource;

constexpr double kMmPerInch = 25.4;

zrtscan::FileType TypeOf(const std::string& mime) {
    if (mime == "image/png") return zrtscan::FileType::Png;
    if (mime == "application/pdf") return zrtscan::FileType::Pdf;
    if (mime == "image/tiff") return zrtscan::FileType::Tiff;
    return zrtscan::FileType::Jpeg;
}

// Writes through `write` into a string, for a file held in memory.
template <typename Write>
std::string InMemory(Write write) {
    std::string bytes;
    SinkStream stream([&](const char* data, size_t size) {
        bytes.append(data, size);
        return true;
    });
    if (!stream.file()) throw std::runtime_error("cannot set up a file in memory");
    write(stream.file());
    if (!stream.flush()) throw std::runtime_error("cannot write a file in memory");
    return bytes;
}

std::string EncodePictures(const std::vector<const Picture*>& pages, const std::string& mime,
                           const zrtscan::WriteOptions& options) {
    return InMemory([&](std::FILE* file) {
        auto writer = zrtscan::CreateImageWriter(TypeOf(mime));
        const bool many = mime == "application/pdf";
        bool ok = true;
        for (size_t i = 0; ok && i < (many ? pages.size() : 1); ++i) {
            const Picture& p = *pages[i];
            const zrtscan::ImageFormat format{p.width, p.height, p.channels, p.bits, p.dpi};
            if (const std::string why = zrtscan::Unsupported(TypeOf(mime), format, options); !why.empty())
                throw std::runtime_error(why);
            ok = i == 0 ? writer->begin(file, format, options) : writer->nextPage(format);
            if (ok) ok = writer->writeRows(p.rows.data(), p.height);
        }
        if (!ok || !writer->finish()) throw std::runtime_error(writer->error());
    });
}

std::string PreviewPng(const zrtscan::PreviewImage& preview) {
    return InMemory([&](std::FILE* file) {
        auto writer = zrtscan::CreateImageWriter(zrtscan::FileType::Png);
        zrtscan::WriteOverlay(preview, {}, *writer, file);
    });
}

// Scans `request` into memory, reporting the rows as they come.
Picture ScanPicture(zrtscan::ScannerSession& session, ScanRequest request, const WorkProgress& progress) {
    std::atomic<bool> stop{false};
    request.quiet = true;
    request.stopRequested = [&] { return stop.load(); };
    const zrtscan::ScanGeometry g = zrtscan::PrepareScan(session, request);
    Picture p{g.pixels, g.lines, g.samplesPerPixel, g.bitsPerSample, request.resolution, {}};
    p.rows.reserve(size_t(g.lineBytes) * g.lines);
    zrtscan::RunScan(request, g, [&](const uint8_t* data, uint32_t rows) {
        p.rows.insert(p.rows.end(), data, data + size_t(rows) * g.lineBytes);
        if (progress && !progress(double(p.rows.size()) / (double(g.lineBytes) * std::max(g.lines, 1u)))) stop = true;
    });
    return p;
}

uint32_t ToUnits(double mm) { return static_cast<uint32_t>(std::lround(std::max(mm, 0.0) / kMmPerInch * 4800)); }

class GlassWebDevice final : public WebDevice {
public:
    explicit GlassWebDevice(EngineDevice& device) : device_(device) {}

    PreviewShot preview() override {
        const zrtscan::ScannerAreas& a = device_.areas();
        Picture picture;
        PreviewShot shot;
        device_.run([&](zrtscan::ScannerSession& session) {
            ScanRequest r = zrtscan::BuildRequest(a, ScanSource::Flatbed, PreviewDpi(), 24, std::nullopt, true);
            r.label = "preview";
            const zrtscan::WriteOptions options = Options(session, 24, r.resolution);
            picture = ScanPicture(session, r, {});
            shot.png = EncodePictures({&picture}, "image/png", options);
        });
        shot.widthMm = a.flatbedWidth / 4800.0 * kMmPerInch;
        shot.heightMm = a.flatbedHeight / 4800.0 * kMmPerInch;
        return shot;
    }

    Picture scanArea(const MmBox& area, uint32_t dpi, uint32_t depth, const WorkProgress& progress) override {
        const zrtscan::ScannerAreas& a = device_.areas();
        ScanRequest r = zrtscan::BuildRequest(a, ScanSource::Flatbed, static_cast<uint16_t>(dpi),
                                              static_cast<uint8_t>(depth), std::nullopt, true);
        r.x = a.flatbedX + ToUnits(area.left);
        r.y = a.flatbedY + ToUnits(area.top);
        r.width = ToUnits(area.width);
        r.height = ToUnits(area.height);
        r.label = "page";
        Picture picture;
        device_.run([&](zrtscan::ScannerSession& session) {
            Options(session, depth, dpi);  // the encoding the picture is scanned with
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
        if (pages.empty()) throw std::runtime_error("no pages");
        zrtscan::WriteOptions options;
        device_.run([&](zrtscan::ScannerSession& session) {
            // The encoding the pages were scanned with: their profile and metadata.
            options = Options(session, pages.front()->channels * pages.front()->bits, pages.front()->dpi);
        });
        return {EncodePictures(pages, mime, options), mime, pages.front()->width, pages.front()->height};
    }

private:
    uint16_t PreviewDpi() const {
        // The least resolution of 50 dpi or more: enough to see a page's layout.
        uint16_t best = 0;
        for (const auto& [x, y] : device_.areas().resolutions) {
            if (x != y) continue;
            if (x >= 50 ? best < 50 || x < best : x > best) best = x;
        }
        return best ? best : 75;
    }
    static zrtscan::WriteOptions Options(zrtscan::ScannerSession& session, uint32_t depth, uint32_t dpi) {
        const zrtscan::ImageFormat shape{0, 0, depth >= 24 ? 3u : 1u, depth % 16 == 0 ? 16u : 8u, dpi};
        return zrtscan::OptionsFor(session, shape, "", "none", 90);
    }
    EngineDevice& device_;
};

// What a film preview keeps for the frames scanned from it.
struct FilmPreview {
    zrtscan::PreviewImage image;
    ScanRequest request;
    std::vector<zrtscan::FoundFrame> found;
    std::optional<zrt::develop::FilmBase> base;
};

class FilmWebDevice final : public WebDevice {
public:
    FilmWebDevice(EngineDevice& device, std::string settings) : device_(device), settings_(std::move(settings)) {}

    PreviewShot preview() override {
        auto kept = std::make_shared<FilmPreview>();
        device_.run([&](zrtscan::ScannerSession& session) {
            LinearEncoding(session);
            kept->request =
                zrtscan::BuildRequest(device_.areas(), ScanSource::Film, kPreviewDpi, 48, std::nullopt, true);
            kept->request.label = "preview";
            kept->image = zrtscan::ScanPreviewImage(session, kept->request);
        });
        for (const zrtscan::FoundFrame& f : zrtscan::FindFrames(kept->image, settings_))
            if (!zrtscan::WindowFor(device_.areas(), kept->image, kept->request, f, kPreviewDpi).outside)
                kept->found.push_back(f);
        kept->base = zrtscan::BaseBetweenFrames(kept->image, kept->found);
        // The strip is shown lying along the page, as its frames come out
        // developed (turned about the diagonal): boxes are given that way.
        PreviewShot shot;
        shot.png = PreviewPng(Transposed(kept->image));
        shot.widthMm = ToMm(kept->image.height);
        shot.heightMm = ToMm(kept->image.width);
        for (const zrtscan::FoundFrame& f : kept->found)
            shot.frames.push_back({ToMm(f.top), ToMm(f.left), ToMm(f.bottom - f.top + 1), ToMm(f.right - f.left + 1)});
        shot.kept = kept;
        return shot;
    }

    Picture scanArea(const MmBox&, uint32_t, uint32_t, const WorkProgress&) override {
        throw std::runtime_error("the film scanner scans frames, not areas");
    }

    DevelopedFrame scanFrame(const PreviewShot& shot, const MmBox& box, uint32_t dpi, const DevelopChoice& how,
                             const std::string& mime, uint32_t bits, const WorkProgress& progress) override {
        const FilmPreview& kept = Kept(shot);
        const zrtscan::FoundFrame frame = FrameFor(kept, box);
        const zrtscan::FrameWindow window =
            zrtscan::WindowFor(device_.areas(), kept.image, kept.request, frame, static_cast<uint16_t>(dpi));
        if (window.outside) throw std::runtime_error("the frame lies mostly beyond the film area");
        ScanRequest request = window.request;
        request.quiet = true;
        request.stopRequested = [&] { return progress && !progress(0); };
        DevelopedFrame out;
        device_.run([&](zrtscan::ScannerSession& session) {
            const zrtscan::WriteOptions options = LinearEncoding(session);
            const zrt::develop::Image16 scan = zrtscan::ScanRgbiFrame(session, request);
            out = Develop(kept, frame, scan, dpi, how, [&](const zrt::develop::Image16& positive) {
                return EncodedFile{InMemory([&](std::FILE* file) {
                                       zrtscan::WritePositiveTo(positive, file, TypeOf(mime), dpi, bits, options, "");
                                   }),
                                   mime, positive.width, positive.height};
            });
        });
        return out;
    }

    DevelopedFrame quickDevelop(const PreviewShot& shot, const MmBox& box, const DevelopChoice& how) override {
        const FilmPreview& kept = Kept(shot);
        const zrtscan::FoundFrame frame = FrameFor(kept, box);
        const zrt::develop::Image16 whole = zrtscan::AsImage(kept.image);
        const int32_t left = std::clamp(frame.left, 0, int32_t(whole.width) - 1);
        const int32_t top = std::clamp(frame.top, 0, int32_t(whole.height) - 1);
        const int32_t right = std::clamp(frame.right, left, int32_t(whole.width) - 1);
        const int32_t bottom = std::clamp(frame.bottom, top, int32_t(whole.height) - 1);
        zrt::develop::Image16 crop(right - left + 1, bottom - top + 1, 3);
        for (uint32_t y = 0; y < crop.height; ++y)
            std::copy_n(&whole.samples[whole.index(left, top + y)], size_t(crop.width) * 3,
                        &crop.samples[crop.index(0, y)]);
        DevelopChoice quick = how;
        quick.clean = false;  // the preview has no infrared
        zrtscan::WriteOptions options;
        device_.run([&](zrtscan::ScannerSession& session) { options = LinearEncoding(session); });
        return Develop(kept, frame, crop, kPreviewDpi, quick, [&](const zrt::develop::Image16& positive) {
            return EncodedFile{InMemory([&](std::FILE* file) {
                                   zrtscan::WritePositiveTo(positive, file, zrtscan::FileType::Png, kPreviewDpi, 8,
                                                            options, "");
                               }),
                               "image/png", positive.width, positive.height};
        });
    }

    EncodedFile encode(const std::vector<const Picture*>&, const std::string&) override {
        throw std::runtime_error("the film scanner's frames are files already");
    }

private:
    static const FilmPreview& Kept(const PreviewShot& shot) {
        if (!shot.kept) throw std::runtime_error("preview the strip first");
        return *static_cast<const FilmPreview*>(shot.kept.get());
    }

    static double ToMm(int32_t pixels) { return pixels / double(kPreviewDpi) * kMmPerInch; }
    static int32_t ToPixels(double mm) { return static_cast<int32_t>(std::lround(mm / kMmPerInch * kPreviewDpi)); }

    static zrtscan::PreviewImage Transposed(const zrtscan::PreviewImage& p) {
        zrtscan::PreviewImage t{p.height, p.width, p.dpi, std::vector<uint8_t>(p.pixels.size())};
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x)
                std::copy_n(&p.pixels[(size_t(y) * p.width + x) * 6], 6, &t.pixels[(size_t(x) * t.width + y) * 6]);
        return t;
    }

    // The user's box (on the strip as shown) as a found frame: the film kind of the frame found
    // most under it (a box drawn anew counts as a negative).
    static zrtscan::FoundFrame FrameFor(const FilmPreview& kept, const MmBox& box) {
        zrtscan::FoundFrame f{0,
                              ToPixels(box.top),
                              ToPixels(box.left),
                              ToPixels(box.top + box.height) - 1,
                              ToPixels(box.left + box.width) - 1,
                              0,
                              true};
        int64_t most = 0;
        for (const zrtscan::FoundFrame& g : kept.found) {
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

    template <typename Write>
    static DevelopedFrame Develop(const FilmPreview& kept, const zrtscan::FoundFrame& frame,
                                  const zrt::develop::Image16& scan, uint32_t dpi, const DevelopChoice& how,
                                  Write write) {
        const std::string option = how.film == "negative"   ? "neg"
                                   : how.film == "positive" ? "pos"
                                   : how.film == "bw"       ? "bw"
                                                            : "";
        const zrt::develop::FilmType film = zrtscan::TypeFor(option, frame, kept.base);
        zrt::develop::DevelopSettings settings = zrtscan::DefaultDevelopSettings(film, kept.base, scan, dpi);
        if (how.black && how.white) {
            for (int c = 0; c < 3; ++c)
                if ((*how.black)[c] == (*how.white)[c])
                    throw std::runtime_error("the black and white points are the same density");
            settings.levels = zrt::develop::Levels{*how.black, *how.white};
        }
        settings.clean = how.clean;
        const zrt::develop::DevelopResult developed = zrt::develop::Develop(scan, settings);
        DevelopedFrame out;
        out.file = write(developed.positive);
        out.film = zrt::develop::FilmTypeName(film);
        out.black = developed.levels.black;
        out.white = developed.levels.white;
        return out;
    }

    // Film is scanned linear (the identity curve), as the development takes it.
    static zrtscan::WriteOptions LinearEncoding(zrtscan::ScannerSession& session) {
        return zrtscan::OptionsFor(session, {0, 0, 4, 16, kPreviewDpi}, "", "none", 90);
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
