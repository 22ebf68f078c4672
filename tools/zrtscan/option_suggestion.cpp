/*
 * Turns the words the parser could not place into one "did you mean" hint. SuggestionForExtras
 * gathers the option names of the chosen subcommand and of the program, plus the names of every
 * subcommand. It asks NearestName for the closest name within a length-dependent number of edits.
 * NearestName measures with EditDistance, which counts a swap of neighbouring letters as a single
 * edit.
 */
#include "tools/zrtscan/option_suggestion.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace zrtscan {

namespace {

// Letters put in, left out, changed or swapped: each counts one.
size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] holds the distance between the first i letters of a and the first j letters of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of neighbours costs one rather than two: "--qiuet" against "--quiet" gives 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

void AddOptionNames(const CLI::App& app, std::vector<std::string>& names) {
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
        for (const std::string& s : option->get_snames()) names.push_back("-" + s);
    }
}

}  // namespace

std::string NearestName(const std::string& typed, const std::vector<std::string>& known) {
    // A slip is a letter or two, fewer in short names: "-q" is no typo of "-p".
    const size_t allowed = std::min<size_t>(2, typed.size() / 4);
    std::string best;
    // Starting one past the limit means a name must be within `allowed` to win; the strict
    // comparison keeps the earliest of equally near names.
    size_t bestDistance = allowed + 1;
    for (const std::string& name : known) {
        const size_t d = EditDistance(typed, name);
        if (d < bestDistance) bestDistance = d, best = name;
    }
    return best;
}

std::string SuggestionForExtras(const CLI::App& app, const std::vector<std::string>& extras) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    // The last chosen subcommand is the one whose options apply; with none chosen, the program's
    // own.
    const CLI::App& command = chosen.empty() ? app : *chosen.back();
    std::vector<std::string> options;
    AddOptionNames(command, options);
    if (&command != &app) AddOptionNames(app, options);
    std::vector<std::string> subcommands;
    // A filter that accepts every subcommand lists them all, not only the chosen ones.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        subcommands.push_back(sub->get_name());
    const std::string help =
        command.get_parent() ? command.get_parent()->get_name() + " " + command.get_name() : command.get_name();
    // Options first: a value after a misspelt option is stray only because of it.
    for (const bool option : {true, false}) {
        for (const std::string& word : extras) {
            // "--name=value" is misspelt in its name only.
            const std::string typed = word.substr(0, word.find('='));
            // A lone "-" does not count as an option.
            if (option != (typed.size() > 1 && typed[0] == '-')) continue;
            const std::string nearest = NearestName(typed, option ? options : subcommands);
            if (!nearest.empty())
                return "unknown " + std::string(option ? "option " : "subcommand ") + typed + ": did you mean " +
                       nearest + "? (" + help + " --help lists them)";
        }
    }
    return "";
}

}  // namespace zrtscan
