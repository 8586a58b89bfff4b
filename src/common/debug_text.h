// The quoted form of a text in diagnostic output and error texts.
#pragma once

#include <string>
#include <string_view>

#include "common/hex.h"

namespace tellsar {

enum class DebugEscapes {
    // ", \ and control characters escaped ("a\"b", "\n", "\0", "\u{1f}"),
    // everything else as is: error texts.
    Text,
    // ", \, \t, \r and \n escaped, every other octet outside printable ASCII
    // as \xHH ("\x00", "\xe5"): header names and values, which are octets.
    Octets,
};

inline void append_quoted_debug(std::string& out, std::string_view s, DebugEscapes escapes = DebugEscapes::Text) {
    const bool octets = escapes == DebugEscapes::Octets;
    out.push_back('"');
    // Runs of bytes shown as they are go in at once (every logged header
    // passes here).
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\' && (c < 0x80 || !octets)) continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (octets) {
                    out += "\\x";
                    hex::append_octet(out, c);
                } else if (c == 0) {
                    out += "\\0";
                } else {
                    out += "\\u{";
                    if (c >= 0x10) out.push_back(hex::kLower[c >> 4]);
                    out.push_back(hex::kLower[c & 0xF]);
                    out.push_back('}');
                }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

inline std::string quote_debug(std::string_view s, DebugEscapes escapes = DebugEscapes::Text) {
    std::string out;
    out.reserve(s.size() + 2);
    append_quoted_debug(out, s, escapes);
    return out;
}

}  // namespace tellsar
