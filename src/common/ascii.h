// Case folding of ASCII letters only, whatever the locale: header names,
// hosts and content codings compare so.
#pragma once

#include <string>
#include <string_view>

namespace tellsar {

inline void to_lower_ascii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
}

inline std::string lower_ascii(std::string_view s) {
    std::string out(s);
    to_lower_ascii(out);
    return out;
}

}  // namespace tellsar
