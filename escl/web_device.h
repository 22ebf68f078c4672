// What the web app asks of the scanner, in the app's own terms: areas in
// millimetres, pictures in memory, film frames as boxes on the strip. The
// web API holds no engine types; one implementation drives the engine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/text_layer.h"

namespace escl {

struct MmBox {
    double left = 0, top = 0, width = 0, height = 0;
};

// A scanned page as the scanner gave it: whole rows of 8- or 16-bit
// samples (16-bit little-endian), 1 (grey) or 3 (RGB) a pixel; or line
// art, 1 bit a pixel packed most significant bit first, 1 for white.
struct Picture {
    uint32_t width = 0, height = 0, channels = 3, bits = 8, dpi = 0;
    std::vector<uint8_t> rows;
    size_t rowBytes() const { return (size_t(width) * channels * bits + 7) / 8; }
};

// A page to write, with the words recognised on it (none: no text layer).
struct PageToWrite {
    const Picture* picture = nullptr;
    const std::vector<zrt::imageio::TextWord>* words = nullptr;
};

// A paper size people choose by name, in mm.
struct PaperChoice {
    std::string name;
    double width = 0, height = 0;
};

// A print found on the glass and scanned on its own, set upright.
struct FoundPhoto {
    Picture picture;
    double widthMm = 0, heightMm = 0, angle = 0;  // its own sides; degrees it lay turned, clockwise
    std::string caution;                          // what a person should check, or ""
};

// A finished file: the bytes a download gives.
struct EncodedFile {
    std::string bytes;
    std::string mime;
    uint32_t width = 0, height = 0;
};

// Whole picture of the input area at a low resolution; for film also the
// frames found on it. `kept` is what later frame scans need of it.
struct PreviewShot {
    std::string png;
    double widthMm = 0, heightMm = 0;
    std::vector<MmBox> frames;
    std::shared_ptr<const void> kept;
};

// How a frame is developed. Densities as the development reports them.
struct DevelopChoice {
    std::string film = "auto";                          // auto, negative, positive, bw
    std::optional<std::array<double, 3>> black, white;  // both or neither: the user's points
    bool clean = true;                                  // dust cleaning from the infrared
    int rotate = 0;                                     // the frame turned clockwise: 0, 90, 180, 270
};

struct DevelopedFrame {
    EncodedFile file;
    std::string film;                        // negative, positive, bw
    std::array<double, 3> black{}, white{};  // the points used
};

// Called with the share done (0..1); returns false to stop the work.
using WorkProgress = std::function<bool(double done)>;

// Failures throw std::runtime_error with a message for people.
class WebDevice {
public:
    virtual ~WebDevice() = default;
    // Whether the scanner is there (connected and switched on).
    virtual bool available() { return true; }
    virtual PreviewShot preview() = 0;
    // The paper sizes the scanner's area holds, smallest first as the tool lists them.
    virtual std::vector<PaperChoice> paperSizes() { return {}; }
    // Glass: `area` at `dpi`, `depth` bits a pixel (8, 16, 24, 48).
    virtual Picture scanArea(const MmBox& area, uint32_t dpi, uint32_t depth, const WorkProgress& progress) = 0;
    // Film: the frame in `box` (mm on the strip of `shot`) scanned at `dpi`
    // and developed, written as `mime` with `bits` a sample (8 or 16).
    virtual DevelopedFrame scanFrame(const PreviewShot& shot, const MmBox& box, uint32_t dpi, const DevelopChoice& how,
                                     const std::string& mime, uint32_t bits, const WorkProgress& progress) = 0;
    // Film: the frame developed from the preview's own pixels, as PNG: quick.
    virtual DevelopedFrame quickDevelop(const PreviewShot& shot, const MmBox& box, const DevelopChoice& how) = 0;
    // Glass: the prints lying in `area`, each scanned at `dpi` (8-bit colour)
    // and set upright, handed to `each` in reading order; returns how many.
    virtual size_t scanPhotos(const MmBox& area, uint32_t dpi, const WorkProgress& progress,
                              const std::function<void(FoundPhoto&&)>& each) = 0;
    // Text recognition in `languages` ("eng", "deu+fra"): throws, saying
    // which package to install, for a language whose data is missing.
    virtual void checkLanguages(const std::string& languages) = 0;
    // The words on an 8-bit page.
    virtual std::vector<zrt::imageio::TextWord> recognise(const Picture& page, const std::string& languages) = 0;
    // `pages` as one file of `mime` (PDF: one page each, with its words as
    // searchable text; other formats: the first page).
    virtual EncodedFile encode(const std::vector<PageToWrite>& pages, const std::string& mime) = 0;
};

}  // namespace escl
