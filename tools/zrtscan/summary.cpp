// What every subcommand shares in how it reports: the JSON summary and the
// progress of scans.
#include <cstdio>
#include <memory>
#include <optional>

#include "tools/zrtscan/commands.h"
#include "tools/zrtscan/progress.h"

namespace zrtscan {

void EmitSummary(const GlobalOptions& global, const nlohmann::json& summary) {
    if (global.json) std::fprintf(global.summaryToStderr ? stderr : stdout, "%s\n", summary.dump(2).c_str());
}

zrt::scanning::ProgressReport ProgressFor(const GlobalOptions& global) {
    // One progress line per run of lines: a new label (or a count starting
    // over) ends the last line and starts another.
    struct Lines {
        std::optional<Progress> current;
        std::string label;
        uint64_t done = 0;
    };
    auto lines = std::make_shared<Lines>();
    const bool quiet = global.quiet, force = global.progress;
    return [lines, quiet, force](const std::string& label, uint64_t done, uint64_t total) {
        if (!lines->current || lines->label != label || done < lines->done) {
            lines->current.reset();
            lines->current.emplace(label, total, quiet, force);
            lines->label = label;
        }
        lines->done = done;
        lines->current->update(done);
        if (done >= total) lines->current.reset();
    };
}

}  // namespace zrtscan
