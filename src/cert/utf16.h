// UTF-8 to UTF-16 code units. Ill-formed input becomes U+FFFD, one per
// maximal ill-formed subpart, so every input has exactly one conversion.
#pragma once

#include <cstdint>
#include <string_view>

namespace tellsar::cert {

template <class Sink>
void for_each_utf16_unit(std::string_view text, Sink&& sink) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            sink(static_cast<std::uint16_t>(b));
            ++i;
            continue;
        }
        std::size_t need;
        std::uint32_t cp;
        // E0 and F0 raise the low bound to refuse overlong forms, ED lowers the high bound to
        // refuse surrogates, and F4 lowers it to stay within U+10FFFF.
        unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second octet
        if (b >= 0xc2 && b <= 0xdf) {
            need = 1, cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            need = 2, cp = b & 0x0f;
            if (b == 0xe0) lo = 0xa0;
            if (b == 0xed) hi = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            need = 3, cp = b & 0x07;
            if (b == 0xf0) lo = 0x90;
            if (b == 0xf4) hi = 0x8f;
        } else {
            sink(std::uint16_t{0xfffd});
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= need; ++k) {
            if (i + k >= n) break;
            const unsigned char c = s[i + k];
            if (k == 1 ? (c < lo || c > hi) : (c & 0xc0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (k <= need) {
            sink(std::uint16_t{0xfffd});
            // Skips the lead and the continuation octets already accepted, so the octet that broke
            // the sequence is read again: E2 82 41 gives U+FFFD, then 'A'.
            i += k;
            continue;
        }
        i += need + 1;
        // U+1F600 leaves 0xF600 after subtraction, which gives the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            sink(static_cast<std::uint16_t>(0xd800 | (cp >> 10)));
            sink(static_cast<std::uint16_t>(0xdc00 | (cp & 0x3ff)));
        } else {
            sink(static_cast<std::uint16_t>(cp));
        }
    }
}

}  // namespace tellsar::cert
