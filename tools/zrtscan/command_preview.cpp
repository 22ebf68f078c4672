// `preview`: a 48-bit preview of the film area, as the frame finder takes it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "imageio/file_format.h"
#include "imageio/output_file.h"
#include "imageio/writer_factory.h"
#include "scanning/film_scan.h"
#include "scanning/page_scan.h"
#include "scanning/preview_scan.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::imageio;
using namespace zrt::scanning;

namespace {

struct PreviewOptions {
    std::string output = "preview.tiff";
    uint16_t resolution = 300;
};

// The file type comes from the output name, and the output file is set up before the scanner is
// opened.
int Preview(const GlobalOptions& global, const std::string& output, uint16_t resolution) {
    const FileType type = FileTypeOfName(output);
    OutputFile out(output, type, !global.noClobber);
    ScannerSession session(global.device);
    // Checked before any request is built, so a scanner without the adapter fails at once.
    if (!session.filmAdapterPresent()) throw ToolError("preview: no film adapter is connected");
    ScanRequest request = BuildRequest(session.areas(), ScanSource::Film, resolution, 48, std::nullopt);
    request.label = "preview";
    request.progress = ProgressFor(global);
    // Three 16-bit channels, the 48 bits the request asks for; width and height are left at 0.
    const ImageFormat shape{0, 0, 3, 16, resolution};
    const WriteOptions options = OptionsFor(session, shape, "", "none", 85);
    nlohmann::json summary;
    // Resolutions at or above kLeastFilmResolution scan straight into the file, and ScanToFile
    // supplies the summary; the other branch writes what ScanPreviewImage returns.
    if (resolution >= kLeastFilmResolution) {
        summary = ScanToFile(session, request, out, type, options);
    } else {
        // Below what film scans allow: scanned finer and averaged down.
        const PreviewImage preview = ScanPreviewImage(session, request);
        auto writer = CreateImageWriter(type);
        // The header gets the asked resolution, as does the summary below.
        if (!writer->begin(out.stream(), {preview.width, preview.height, 3, 16, resolution}, options) ||
            !writer->writeRows(preview.pixels.data(), preview.height) || !writer->finish())
            throw ToolError(out.name() + ": " + writer->error());
        out.commit();
        // Uses the same keys the text line reads, so both branches must give width and height.
        summary = {{"file", output}, {"width", preview.width}, {"height", preview.height}, {"dpi", resolution}};
    }
    // The printed width and height are read back from the summary, whichever branch produced it.
    if (global.json)
        EmitSummary(global, {{"files", {summary}}});
    else
        std::printf("Wrote %s: %u x %u pixels, 48-bit, %u dpi\n", output.c_str(), summary["width"].get<uint32_t>(),
                    summary["height"].get<uint32_t>(), resolution);
    return 0;
}

}  // namespace

void AddPreviewCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* preview = app.add_subcommand("preview", "a 48-bit preview of the film area, as TIFF");
    auto options = std::make_shared<PreviewOptions>();
    // Whether the default preview.tiff may be overwritten is decided by global.noClobber in
    // Preview.
    preview->add_option("-o,--output", options->output, "output file")->capture_default_str();
    preview
        ->add_option(
            "--resolution", options->resolution,
            "150 (scanned at 300, the least film scans take, and averaged down), 300 or 600 dpi; frames are found at "
            "the frame finder's own resolution (300 dpi), "
            "to which a preview is averaged down or repeated up")
        ->check(CLI::IsMember({150, 300, 600}))
        ->capture_default_str();
    preview->callback([&global, &run, options] {
        // Parsing only stores the work in run; the adapter is checked and the film scanned when
        // the caller invokes it.
        run = [&global, options] { return Preview(global, options->output, options->resolution); };
    });
}

}  // namespace zrtscan
