// A strict DER reader and the few writing helpers the signature needs.
// Lengths must be definite and in their shortest form; anything else is a
// decoding failure, never a guess.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tellsar::cert::der {

using Bytes = std::span<const std::uint8_t>;

// Identifier octets of the universal and context tags in use.
inline constexpr std::uint8_t kBoolean = 0x01;
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kOid = 0x06;
inline constexpr std::uint8_t kUtf8String = 0x0c;
inline constexpr std::uint8_t kPrintableString = 0x13;
inline constexpr std::uint8_t kTeletexString = 0x14;
inline constexpr std::uint8_t kIa5String = 0x16;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kGeneralizedTime = 0x18;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
inline constexpr std::uint8_t kContext0 = 0xa0;  // [0] constructed
inline constexpr std::uint8_t kContext1 = 0xa1;
inline constexpr std::uint8_t kContext3 = 0xa3;
inline constexpr std::uint8_t kImplicit0 = 0x80;  // [0] primitive
inline constexpr std::uint8_t kImplicit1 = 0x81;
inline constexpr std::uint8_t kImplicit2 = 0x82;

struct Tlv {
    std::uint8_t id = 0;       // first identifier octet (low five bits 1f for a high tag number)
    std::uint32_t number = 0;  // tag number
    Bytes whole;               // identifier, length and contents
    Bytes value;               // contents only
};

class Reader {
public:
    explicit Reader(Bytes input) : rest_(input) {}

    bool empty() const { return rest_.empty(); }

    // The next element, or nothing when the input is exhausted or malformed.
    std::optional<Tlv> next();
    // The next element only if its identifier octet is `id`.
    std::optional<Tlv> next(std::uint8_t id);
    // True when an element follows and its identifier octet is `id`.
    bool at(std::uint8_t id) const { return !rest_.empty() && rest_[0] == id; }

private:
    Bytes rest_;
};

// Decodes exactly one element that spans all of `input`.
std::optional<Tlv> parse_single(Bytes input);

inline bool equal(Bytes a, Bytes b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A non-negative INTEGER's value as uint64 (content octets of a valid encoding).
std::optional<std::uint64_t> to_uint64(Bytes integer_value);

// Magnitude of a non-negative INTEGER: its content octets without leading zeros.
Bytes magnitude(Bytes integer_value);

// Dotted-decimal form of an OBJECT IDENTIFIER's content octets; nothing if the
// encoding is invalid. Arcs of any size are written exactly.
std::optional<std::string> oid_to_dotted(Bytes oid_value);
bool valid_oid(Bytes oid_value);

// Writing: the number of octets a length takes, and writing a header.
constexpr std::size_t length_octets(std::size_t len) {
    if (len < 0x80) return 1;
    std::size_t n = 1;
    while (len) {
        ++n;
        len >>= 8;
    }
    return n;
}
constexpr std::size_t tlv_size(std::size_t content) { return 1 + length_octets(content) + content; }
std::uint8_t* put_header(std::uint8_t* out, std::uint8_t id, std::size_t len);

}  // namespace tellsar::cert::der
