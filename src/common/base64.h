// Standard-alphabet base64 with "=" padding, no line breaks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tellsar {

constexpr std::size_t base64_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes the encoding of `in` at `out` (base64_size(in.size()) bytes) and
// returns the end. Indexed stores into a sized buffer: multi-megabyte log lines
// go through here.
inline char* base64_encode_to(char* out, std::string_view in) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out[0] = kAlphabet[(v >> 18) & 63];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
        out += 4;
    }
    if (const std::size_t rest = n - i; rest > 0) {
        unsigned v = p[i] << 16;
        if (rest == 2) v |= p[i + 1] << 8;
        out[0] = kAlphabet[(v >> 18) & 63];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

inline std::string base64_encode(std::string_view in) {
    std::string out(base64_size(in.size()), '\0');
    base64_encode_to(out.data(), in);
    return out;
}

}  // namespace tellsar
