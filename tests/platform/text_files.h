// Whole small text files, for tests that plant or read back a file's text.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace zrt::test {

inline std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace zrt::test
