// A misspelt option is answered with the nearest one the command knows,
// the way a person retypes it, rather than with a list of stray words.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zrtscan {

// The closest of `known` to `typed`, when it is close enough to be a slip
// of the keys; "" otherwise.
std::string NearestName(const std::string& typed, const std::vector<std::string>& known);

// What to say about the words `app` could not place (`extras`): the first
// unknown option with the nearest known one of the chosen subcommand or
// the program. "" when no word looks like a misspelling.
std::string SuggestionForExtras(const CLI::App& app, const std::vector<std::string>& extras);

}  // namespace zrtscan
