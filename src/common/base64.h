// Standard-alphabet base64 with "=" padding, no line breaks.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tellsar {

// Appends to `out` the encoding of the parts taken as one text (no copy of the
// joined text is made: log lines encode multi-megabyte bodies).
inline void base64_append(std::string& out, std::span<const std::string_view> parts) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t total = 0;
    for (std::string_view p : parts) total += p.size();
    const size_t start = out.size();
    out.resize(start + (total + 2) / 3 * 4);
    char* dst = out.data() + start;
    auto quad = [&](unsigned v) {
        dst[0] = kAlphabet[(v >> 18) & 63];
        dst[1] = kAlphabet[(v >> 12) & 63];
        dst[2] = kAlphabet[(v >> 6) & 63];
        dst[3] = kAlphabet[v & 63];
        dst += 4;
    };
    unsigned carry = 0;  // bytes held over from the previous part
    int held = 0;
    for (std::string_view part : parts) {
        const auto* p = reinterpret_cast<const unsigned char*>(part.data());
        size_t n = part.size();
        for (; held > 0 && n > 0; ++p, --n) {
            carry = (carry << 8) | *p;
            if (++held == 3) {
                quad(carry);
                carry = 0;
                held = 0;
            }
        }
        for (; n >= 3; p += 3, n -= 3) quad((unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2]);
        for (; n > 0; ++p, --n) {
            carry = (carry << 8) | *p;
            ++held;
        }
    }
    if (held > 0) {
        const unsigned v = held == 1 ? carry << 16 : carry << 8;
        dst[0] = kAlphabet[(v >> 18) & 63];
        dst[1] = kAlphabet[(v >> 12) & 63];
        dst[2] = held == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        dst[3] = '=';
    }
}

inline void base64_append(std::string& out, std::initializer_list<std::string_view> parts) {
    base64_append(out, std::span<const std::string_view>(parts.begin(), parts.size()));
}

inline std::string base64_encode(std::string_view in) {
    std::string out;
    base64_append(out, {in});
    return out;
}

}  // namespace tellsar
