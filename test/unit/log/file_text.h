// What a log test reads back of a file: its bytes, and the shape of its lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tellsar::test {

inline std::string contents_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lengths of the lines of `text`, a last one without its end marked "+".
inline std::string shape(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        out += std::to_string(end - from) + " ";
    if (from < text.size()) out += std::to_string(text.size() - from) + "+";
    return out;
}

}  // namespace tellsar::test
