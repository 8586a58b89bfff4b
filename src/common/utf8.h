// UTF-8 decoding, one rule for every reader: well-formed means no overlong
// forms, no surrogates and nothing above U+10FFFF. An ill-formed part ends
// where the maximal ill-formed subpart does, so that a replacement character
// per part gives every input exactly one conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tellsar::utf8 {

struct Sequence {
    std::uint32_t code_point;  // when valid
    std::size_t length;        // octets taken: the sequence, or the ill-formed part (at least 1)
    bool valid;
};

// The sequence that starts at s[i] (i < n).
inline Sequence decode(const unsigned char* s, std::size_t n, std::size_t i) {
    const unsigned char b = s[i];
    if (b < 0x80) return {b, 1, true};
    std::size_t need;
    std::uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second octet
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;  // no overlongs
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;  // no overlongs
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= n) break;
        const unsigned char c = s[i + k];
        if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) break;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (k <= need) return {0, k, false};
    return {cp, need + 1, true};
}

// The length of the text's longest well-formed start.
inline std::size_t valid_prefix(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const Sequence q = decode(s, n, i);
        if (!q.valid) break;
        i += q.length;
    }
    return i;
}

inline bool is_valid(std::string_view text) { return valid_prefix(text) == text.size(); }

// The UTF-16 code units of the text; each ill-formed part gives one U+FFFD.
template <class Sink>
void for_each_utf16_unit(std::string_view text, Sink&& sink) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const Sequence q = decode(s, n, i);
        i += q.length;
        std::uint32_t cp = q.valid ? q.code_point : 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            sink(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            sink(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            sink(static_cast<std::uint16_t>(cp));
        }
    }
}

// Writes the UTF-8 form of `cp` (at most U+10FFFF) to `out`; returns its
// length, 1 to 4.
inline std::size_t encode(std::uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace tellsar::utf8
