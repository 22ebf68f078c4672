// `photos`, and the options of `scan` for documents.
#include "tools/zrtscan/commands_documents.h"

#include <cstdio>

#include "scanning/print_scan.h"
#include "scanning/paper_sizes.h"
#include "tools/zrtscan/film_scan.h"
#include "tools/zrtscan/image_writer.h"
#include "tools/zrtscan/output_file.h"
#include "tools/zrtscan/tool_error.h"

namespace zrtscan {

// These options are added to the scan subcommand and written into the caller's ScanOptions. That
// object must therefore outlive parsing.
void AddDocumentOptions(CLI::App& scan, ScanOptions& options) {
    scan.add_option("--ocr", options.ocr,
                    "read the page's text into an invisible, searchable layer of the PDF; LANGS as Tesseract names "
                    "them, joined by + (--ocr alone: eng)")
        ->expected(0, 1)
        ->default_str("eng");
    // The value itself is thrown away: the check lets only "auto" through, and the function just
    // sets cropAuto.
    scan.add_option_function<std::string>(
            "--crop", [&options](const std::string&) { options.cropAuto = true; },
            "auto: find the document or print on the glass, scan only it and set it upright")
        ->check(CLI::IsMember({"auto"}));
    scan.add_option("--size", options.size,
                    "a paper size from the glass's origin corner: " + PaperSizeNames() +
                        " (refused when larger "
                        "than the glass)")
        ->check(CLI::IsMember(
            [] {
                std::vector<std::string> names;
                for (const PaperSize& s : PaperSizes()) names.push_back(s.name);
                return names;
            }(),
            CLI::ignore_case));
    scan.add_option("--threshold", options.threshold,
                    "line art: grey levels below it become black, 0-255 (default: chosen from the page)")
        ->check(CLI::Range(0, 255));
}

void AddPhotosCommand(CLI::App& app, GlobalOptions& global, std::function<int()>& run) {
    auto* photos = app.add_subcommand(
        "photos", "find the prints on the glass and write each one cut out and upright: DIR/photo-01.EXT, ...");
    // Static so that the run lambda, called after this function has returned, still refers to live
    // options. The defaults shown by capture_default_str are its initial values.
    static PhotosOptions options;
    photos->add_option("--resolution", options.resolution, "dots per inch of the photos")
        ->check(CLI::IsMember({75, 150, 300, 600, 1200, 2400}))
        ->capture_default_str();
    photos->add_option("--format", options.format, "tiff, png, jpeg or pdf")
        ->check(CLI::IsMember({"tiff", "tif", "png", "jpeg", "jpg", "pdf", "pnm"}, CLI::ignore_case))
        ->capture_default_str();
    photos->add_option("-o,--output", options.outputDir, "folder for the photos (made when missing)")
        ->capture_default_str();
    photos->add_option("--quality", options.quality, "JPEG quality, 1 to 100")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    // This callback runs only when photos is chosen, and then only sets run. Scanning starts when
    // the caller invokes run.
    photos->callback([&] { run = [&] { return RunPhotos(global, options); }; });
}

namespace {

// Positions and sizes are in millimetres on the glass. The box is given as left, top, width,
// height.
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
    // Irregularity is checked first, so a print that is both irregular and at the edge gets only
    // that note.
    if (p.irregular)
        return "not one clean rectangle (prints touching or overlapping?): written as found, not turned; lay them "
               "apart and scan again";
    if (p.atEdge) return "reaches the edge of the glass: part of it may be cut off";
    return "";
}

}  // namespace

int RunPhotos(const GlobalOptions& global, const PhotosOptions& options) {
    // The dereference relies on the --format check letting through only names FileTypeFromFormat
    // knows.
    const FileType type = *FileTypeFromFormat(options.format);
    const ImageFormat shape{0, 0, 3, 8, options.resolution};
    // With a zero size, only the 3 channels, 8 bits and the resolution are checked. A refusal
    // exits with code 2 before the scanner is opened.
    if (const std::string why = Unsupported(type, shape, WriteOptions{}); !why.empty()) throw ToolError(why, 2);
    // The folder is made before the session opens, so a bad folder fails before the scanner does
    // anything.
    MakeWritableDirectory(options.outputDir);

    ScannerSession session(global.device);
    const ScannerAreas areas = session.areas();
    ScanRequest glass = BuildRequest(areas, ScanSource::Flatbed, options.resolution, 24, std::nullopt, global.quiet);
    glass.forceProgress = global.progress;
    const WriteOptions writeOptions = OptionsFor(session, shape, "", "none", options.quality);
    // Prints are located on a preview at previewResolution; each one is then scanned on its own
    // below.
    const std::vector<PrintOnGlass> found = FindPrintsOnGlass(session, glass, options.previewResolution);
    if (found.empty()) throw ToolError("no prints were found on the glass");

    nlohmann::json photos = nlohmann::json::array();
    for (size_t i = 0; i < found.size(); ++i) {
        char name[32];
        // Numbering starts at 1 with two digits: photo-01, and photo-10 for the tenth. The same
        // name labels the scan request.
        std::snprintf(name, sizeof name, "photo-%02zu.%s", i + 1, FileTypeName(type));
        const std::string path = options.outputDir + "/" + name;
        OutputFile out(path, type);
        ScanRequest request = glass;
        request.label = name;
        const ScannedPrint print = ScanPrint(session, request, found[i]);
        auto writer = CreateImageWriter(type);
        const PageImage& image = print.image;
        // Any failing step throws with the writer's error. commit is reached only when begin,
        // writeRows and finish all succeed.
        if (!writer->begin(out.stream(), {image.width, image.height, image.channels, 8, image.dpi}, writeOptions) ||
            !writer->writeRows(image.pixels.data(), image.height) || !writer->finish())
            throw ToolError(path + ": " + writer->error());
        out.commit();
        nlohmann::json entry = Describe(print.where);
        entry["file"] = path;
        entry["width"] = image.width;
        entry["height"] = image.height;
        entry["dpi"] = image.dpi;
        // The caution comes from the print as found on the preview, while the geometry printed
        // comes from print.where.
        const std::string caution = Caution(found[i]);
        if (!caution.empty()) entry["note"] = caution;
        photos.push_back(entry);
        if (!global.json) {
            std::printf("Wrote %s: %u x %u pixels, %.1f x %.1f mm turned %.1f degrees\n", path.c_str(), image.width,
                        image.height, print.where.width, print.where.height, print.where.angle);
            // In text mode the caution goes to standard error; with --json it appears only as
            // "note".
            if (!caution.empty()) std::fprintf(stderr, "zrtscan: photo %zu %s\n", i + 1, caution.c_str());
        }
    }
    EmitSummary(global, {{"photos", photos}});
    return 0;
}

}  // namespace zrtscan
