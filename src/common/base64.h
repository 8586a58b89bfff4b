// Standard-alphabet base64 with "=" padding, no line breaks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tellsar {

// Appends to `out` the encoding of the parts taken as one text (no copy of the
// joined text is made: log lines encode multi-megabyte bodies).
namespace detail {

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: two lookups per 3 bytes instead of
// four (every logged line is encoded).
struct Base64Pairs {
    char pair[4096][2];
    constexpr Base64Pairs() : pair() {
        for (unsigned v = 0; v < 4096; ++v) {
            pair[v][0] = kBase64Alphabet[v >> 6];
            pair[v][1] = kBase64Alphabet[v & 63];
        }
    }
};
inline constexpr Base64Pairs kBase64Pairs;

}  // namespace detail

inline void base64_append(std::string& out, std::span<const std::string_view> parts) {
    const auto& kAlphabet = detail::kBase64Alphabet;
    size_t total = 0;
    for (std::string_view p : parts) total += p.size();
    const size_t start = out.size();
    out.resize(start + (total + 2) / 3 * 4);
    char* dst = out.data() + start;
    auto quad = [&](unsigned v) {
        const char* hi = detail::kBase64Pairs.pair[(v >> 12) & 4095];
        const char* lo = detail::kBase64Pairs.pair[v & 4095];
        dst[0] = hi[0];
        dst[1] = hi[1];
        dst[2] = lo[0];
        dst[3] = lo[1];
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
        // Six bytes a round, read as one word (its last two bytes are read
        // again in the next round): half the rounds, no byte loads.
        for (; n >= 8; p += 6, n -= 6) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
            const auto& pairs = detail::kBase64Pairs.pair;
            std::memcpy(dst, pairs[(w >> 52) & 4095], 2);
            std::memcpy(dst + 2, pairs[(w >> 40) & 4095], 2);
            std::memcpy(dst + 4, pairs[(w >> 28) & 4095], 2);
            std::memcpy(dst + 6, pairs[(w >> 16) & 4095], 2);
            dst += 8;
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
