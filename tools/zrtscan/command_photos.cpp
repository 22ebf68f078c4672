// `photos`: the prints on the glass found on a preview, each scanned on its
// own at the resolution asked for, set upright and written to a file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "imageio/file_format.h"
#include "imageio/output_file.h"
#include "imageio/writer_factory.h"
#include "scanning/page_scan.h"
#include "scanning/print_scan.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::imageio;
using namespace zrt::scanning;

namespace {

// Apart from previewResolution, which no option sets, these defaults are what the CLI shows
// through capture_default_str.
struct PhotosOptions {
    uint16_t resolution = 300;
    // Only FindPrintsOnGlass gets this value, as the resolution of its search.
    uint16_t previewResolution = 75;
    std::string format = "jpeg";
    std::string outputDir = "photos";
    int quality = 90;
};

// The box is left, top, width and height, with the last two derived: left 10 and right 110 give a
// width of 100.
nlohmann::json Describe(const PrintOnGlass& p) {
    return {{"centre_mm", {p.centreX, p.centreY}},
            {"size_mm", {p.width, p.height}},
            {"angle", p.angle},
            {"box_mm", {p.left, p.top, p.right - p.left, p.bottom - p.top}},
            {"at_edge", p.atEdge},
            {"irregular", p.irregular}};
}

// What a person should check about a print, or "".
std::string Caution(const PrintOnGlass& p) {
    // An irregular print gets only this note, even when it also reaches the edge.
    if (p.irregular)
        return "is not one clean rectangle (prints touching or overlapping?): written as found, not turned; lay "
               "them apart and scan again";
    if (p.atEdge) return "reaches the edge of the glass: part of it may be cut off";
    return "";
}

int Photos(const GlobalOptions& global, const PhotosOptions& options) {
    // Relies on the CLI's IsMember check, which admits only the listed format names.
    const FileType type = *FileTypeFromFormat(options.format);
    // Width and height are 0 because they are unknown before scanning; the check goes by 3
    // channels of 8 bits at the photo resolution.
    const ImageFormat shape{0, 0, 3, 8, options.resolution};
    // The format check comes before the folder is made and the scanner opened, so a combination
    // that cannot be written fails without scanning.
    if (const std::string why = Unsupported(type, shape, WriteOptions{}); !why.empty()) throw ToolError(why, 2);
    MakeWritableDirectory(options.outputDir);

    ScannerSession session(global.device);
    // One 24-bit flatbed request at the photo resolution, copied for each print so that each scan
    // carries its own label.
    ScanRequest glass = BuildRequest(session.areas(), ScanSource::Flatbed, options.resolution, 24, std::nullopt);
    glass.progress = ProgressFor(global);
    const WriteOptions writeOptions = OptionsFor(session, shape, "", "none", options.quality);
    const std::vector<PrintOnGlass> found = FindPrintsOnGlass(session, glass, options.previewResolution);
    if (found.empty()) throw ToolError("no prints were found on the glass");

    nlohmann::json photos = nlohmann::json::array();
    for (size_t i = 0; i < found.size(); ++i) {
        char name[32];
        // Numbered from 1 and padded to two digits, so the third print becomes photo-03 with the
        // format's extension.
        std::snprintf(name, sizeof name, "photo-%02zu.%s", i + 1, std::string(FormatOf(type).extension).c_str());
        const std::string path = options.outputDir + "/" + name;
        // Opened before the scan; commit is reached only after begin, writeRows and finish all
        // succeed.
        OutputFile out(path, type);
        ScanRequest request = glass;
        request.label = name;
        // The entry's position and size come from print.where, the print as scanned, while the
        // note below still judges found[i], the print as found on the preview.
        const ScannedPrint print = ScanPrint(session, request, found[i]);
        const PageImage& image = print.image;
        auto writer = CreateImageWriter(type);
        if (!writer->begin(out.stream(), {image.width, image.height, image.channels, 8, image.dpi}, writeOptions) ||
            !writer->writeRows(image.pixels.data(), image.height) || !writer->finish())
            throw ToolError(path + ": " + writer->error());
        out.commit();
        nlohmann::json entry = Describe(print.where);
        entry["file"] = path;
        entry["width"] = image.width;
        entry["height"] = image.height;
        entry["dpi"] = image.dpi;
        const std::string caution = Caution(found[i]);
        if (!caution.empty()) entry["note"] = caution;
        photos.push_back(entry);
        // In text mode the note goes to stderr, so stdout keeps one line per written photo.
        if (!global.json) {
            std::printf("Wrote %s: %u x %u pixels, %.1f x %.1f mm turned %.1f degrees\n", path.c_str(), image.width,
                        image.height, print.where.width, print.where.height, print.where.angle);
            if (!caution.empty()) std::fprintf(stderr, "zrtscan: photo %zu %s\n", i + 1, caution.c_str());
        }
    }
    EmitSummary(global, {{"photos", photos}});
    return 0;
}

}  // namespace

void AddPhotosCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* photos = app.add_subcommand(
        "photos", "find the prints on the glass and write each one cut out and upright: DIR/photo-01.EXT, ...");
    auto options = std::make_shared<PhotosOptions>();
    photos->add_option("--resolution", options->resolution, "dots per inch of the photos")
        ->check(CLI::IsMember({75, 150, 300, 600, 1200, 2400}))
        ->capture_default_str();
    // The aliases tif and jpg are accepted, in any letter case.
    photos->add_option("--format", options->format, "tiff, png, pnm, jpeg or pdf")
        ->check(CLI::IsMember({"tiff", "tif", "png", "pnm", "jpeg", "jpg", "pdf"}, CLI::ignore_case))
        ->capture_default_str();
    photos->add_option("-o,--output", options->outputDir, "folder for the photos (made when missing)")
        ->capture_default_str();
    photos->add_option("--quality", options->quality, "JPEG quality, 1 to 100")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    // Parsing only stores the work in run; the glass is scanned when the caller invokes it.
    photos->callback([&global, &run, options] { run = [&global, options] { return Photos(global, *options); }; });
}

}  // namespace zrtscan
