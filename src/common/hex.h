// Hexadecimal digits: both cases, as each reader of the output expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tellsar::hex {

inline constexpr char kLower[] = "0123456789abcdef";
inline constexpr char kUpper[] = "0123456789ABCDEF";

enum class Case { Lower, Upper };

inline constexpr const char* digits(Case c) { return c == Case::Lower ? kLower : kUpper; }

// The two digits of an octet.
inline void append_octet(std::string& out, std::uint8_t octet, Case c = Case::Lower) {
    const char* d = digits(c);
    out += d[octet >> 4];
    out += d[octet & 15];
}

inline std::string encode(std::span<const std::uint8_t> octets, Case c = Case::Lower) {
    const char* d = digits(c);
    std::string out(2 * octets.size(), '\0');
    for (std::size_t i = 0; i < octets.size(); ++i) {
        out[2 * i] = d[octets[i] >> 4];
        out[2 * i + 1] = d[octets[i] & 15];
    }
    return out;
}

// The value of one digit of either case, or -1.
inline constexpr int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace tellsar::hex
