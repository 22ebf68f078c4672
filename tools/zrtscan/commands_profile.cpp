// zrtscan profile: a scanner input profile from a raw scan of a colour
// chart and the chart's reference file.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/preview_image.h"
#include "tools/zrtscan/profile_builder.h"
#include "tools/zrtscan/tool_error.h"

namespace zrtscan {

int RunProfile(const GlobalOptions& global, const ProfileOptions& options) {
    ChartReference chart = ReadChartReference(options.reference);
    const PreviewImage scan = ReadPreviewTiff(options.scan);
    // MeasureChart gets the chart non-const, so it must run before BuildInputProfile, which builds
    // the profile from that same chart.
    MeasureChart(chart, scan.pixels.data(), scan.width, scan.height);
    const std::string description =
        options.description.empty() ? "Scanner input profile (zrtscan profile)" : options.description;
    const std::vector<uint8_t> bytes = BuildInputProfile(chart, description);
    // The profile is written under "<output>.part" and renamed only after a successful flush, so a
    // failed write never leaves a partial profile under the output name.
    const std::string temporary = options.output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) throw ToolError("cannot write " + options.output);
    }
    if (std::rename(temporary.c_str(), options.output.c_str()) != 0) {
        // If the rename fails, the partial file is deleted before the error, so no ".part" file
        // stays behind.
        std::remove(temporary.c_str());
        throw ToolError("cannot write " + options.output);
    }
    // The text line goes out only without --json; the summary goes through EmitSummary either way.
    EmitSummary(global, {{"profile", options.output}, {"patches", chart.patches.size()}});
    if (!global.json)
        std::printf("Wrote %s: %zu patches of a %d x %d chart\n", options.output.c_str(), chart.patches.size(),
                    chart.rows, chart.columns);
    return 0;
}

}  // namespace zrtscan
