// `profile`: a scanner input profile from a raw scan of a colour chart and
// the chart's reference file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "imageio/preview_image.h"
#include "imageio/profile_builder.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

using namespace zrt::imageio;

namespace {

struct ProfileOptions {
    std::string scan;       // a raw 48-bit TIFF of the chart's patch field
    std::string reference;  // the chart's CGATS reference
    std::string output = "scanner.icc";
    std::string description;
};

int BuildProfile(const GlobalOptions& global, const ProfileOptions& options) {
    ChartReference chart = ReadChartReference(options.reference);
    const PreviewImage scan = ReadPreviewTiff(options.scan);
    MeasureChart(chart, scan.pixels.data(), scan.width, scan.height);
    const std::string description =
        options.description.empty() ? "Scanner input profile (zrtscan profile)" : options.description;
    const std::vector<uint8_t> bytes = BuildInputProfile(chart, description);
    // Written whole under a temporary name: a failed write leaves no
    // half profile where a scan would pick it up.
    const std::string temporary = options.output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) {
            std::remove(temporary.c_str());
            throw ToolError("cannot write " + options.output);
        }
    }
    if (std::rename(temporary.c_str(), options.output.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw ToolError("cannot write " + options.output);
    }
    EmitSummary(global, {{"profile", options.output}, {"patches", chart.patches.size()}});
    if (!global.json)
        std::printf("Wrote %s: %zu patches of a %d x %d chart\n", options.output.c_str(), chart.patches.size(),
                    chart.rows, chart.columns);
    return 0;
}

}  // namespace

void AddProfileCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* profile =
        app.add_subcommand("profile", "build the scanner's input ICC profile from a scan of a colour chart");
    auto options = std::make_shared<ProfileOptions>();
    profile
        ->add_option("scan", options->scan, "the chart's patch field scanned with --raw-colour --mode color48, as TIFF")
        ->required()
        ->check(CLI::ExistingFile);
    profile->add_option("reference", options->reference, "the chart's reference values, CGATS")
        ->required()
        ->check(CLI::ExistingFile);
    profile->add_option("-o,--output", options->output, "the profile to write")->capture_default_str();
    profile->add_option("--description", options->description, "the profile's description");
    profile->callback(
        [&global, &run, options] { run = [&global, options] { return BuildProfile(global, *options); }; });
}

}  // namespace zrtscan
