/*
 * Decodes DER elements one at a time from a shrinking span and rejects every indefinite or
 * non-minimal encoding. It also turns INTEGER and OBJECT IDENTIFIER contents into numbers and
 * dotted text, and writes minimal headers. Each Tlv is a span into the caller's input, which must
 * outlive it.
 */
#include "cert/der.h"

#include <vector>

namespace tellsar::cert::der {

std::optional<Tlv> Reader::next() {
    // Parsing works on a copy and rest_ moves only at the end, so a malformed element leaves the
    // reader where it was.
    const Bytes in = rest_;
    std::size_t pos = 0;
    if (in.empty()) return std::nullopt;
    Tlv t;
    t.id = in[pos++];
    if ((t.id & 0x1f) != 0x1f) {
        t.number = t.id & 0x1f;
    } else {
        // High tag number: base 128, shortest form, at most 28 bits.
        std::uint32_t number = 0;
        for (int i = 0;; ++i) {
            // A fifth octet would need more than 28 bits. Running out of input before an octet
            // with its high bit clear is also a failure.
            if (pos >= in.size() || i == 4) return std::nullopt;
            const std::uint8_t b = in[pos++];
            if (i == 0 && b == 0x80) return std::nullopt;
            number = (number << 7) | (b & 0x7f);
            if (!(b & 0x80)) break;
        }
        // Numbers below 31 fit the low five bits and must be written there.
        if (number < 0x1f) return std::nullopt;
        t.number = number;
    }
    if (pos >= in.size()) return std::nullopt;
    std::size_t len = in[pos++];
    // In the long form the low seven bits count the length octets, one to four here. For 82 01 00
    // the length is 256. A zero first octet, as in 82 00 ff, or a value below 128, as in 81 7f,
    // has a shorter form and is rejected.
    if (len & 0x80) {
        const std::size_t count = len & 0x7f;
        if (count == 0 || count > 4 || in.size() - pos < count) return std::nullopt;  // 80: indefinite
        if (in[pos] == 0) return std::nullopt;
        len = 0;
        for (std::size_t i = 0; i < count; ++i) len = (len << 8) | in[pos++];
        if (len < 0x80) return std::nullopt;
    }
    if (in.size() - pos < len) return std::nullopt;
    t.whole = in.subspan(0, pos + len);
    t.value = in.subspan(pos, len);
    rest_ = in.subspan(pos + len);
    return t;
}

std::optional<Tlv> Reader::next(std::uint8_t id) {
    if (!at(id)) return std::nullopt;
    return next();
}

std::optional<Tlv> parse_single(Bytes input) {
    Reader r(input);
    auto t = r.next();
    // Octets left after the element make the input invalid.
    if (!t || !r.empty()) return std::nullopt;
    return t;
}

std::optional<std::uint64_t> to_uint64(Bytes v) {
    // Negative values are refused. A leading zero octet is allowed only when the next octet has
    // its high bit set, so 00 80 (128) passes and 00 7f fails.
    if (v.empty() || (v[0] & 0x80)) return std::nullopt;
    if (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) return std::nullopt;
    const Bytes m = magnitude(v);
    if (m.size() > 8) return std::nullopt;
    std::uint64_t n = 0;
    for (auto b : m) n = (n << 8) | b;
    return n;
}

Bytes magnitude(Bytes v) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == 0) ++i;
    return v.subspan(i);
}

bool valid_oid(Bytes v) {
    if (v.empty() || (v.back() & 0x80)) return false;
    bool start = true;
    for (auto b : v) {
        if (start && b == 0x80) return false;  // padded subidentifier
        start = !(b & 0x80);
    }
    return true;
}

namespace {

// Appends the decimal form of a base-128 number given as its digits.
void append_decimal(std::string& out, std::vector<std::uint8_t> digits, unsigned subtract) {
    // Small arcs, the common case, fit a 64-bit integer.
    if (digits.size() <= 9) {
        // Nine base-128 digits hold at most 63 bits, so this cannot overflow.
        std::uint64_t n = 0;
        for (auto d : digits) n = (n << 7) | d;
        out += std::to_string(n - subtract);
        return;
    }
    // Long division by ten over base-128 digits.
    if (subtract) {
        // Only the first arc subtracts (80 for the joint 2.x arc); borrow through.
        for (std::size_t i = digits.size(); i-- > 0;) {
            // Takes the low seven bits of what remains to subtract from this digit, borrowing one
            // from the next higher digit when the digit is too small.
            unsigned take = subtract & 0x7f;
            subtract >>= 7;
            if (digits[i] >= take) {
                digits[i] = static_cast<std::uint8_t>(digits[i] - take);
            } else {
                digits[i] = static_cast<std::uint8_t>(digits[i] + 128 - take);
                subtract += 1;
            }
            if (!subtract) break;
        }
    }
    std::string dec;
    // Each pass divides the whole digit string by ten in place and emits the remainder as the next
    // decimal digit, least significant first. For digits {1, 0} (128) the passes emit 8, 2 and 1,
    // reversed to "128".
    while (true) {
        std::size_t first = 0;
        while (first < digits.size() && digits[first] == 0) ++first;
        if (first == digits.size()) break;
        unsigned rem = 0;
        for (std::size_t i = first; i < digits.size(); ++i) {
            unsigned cur = rem * 128 + digits[i];
            digits[i] = static_cast<std::uint8_t>(cur / 10);
            rem = cur % 10;
        }
        dec.push_back(static_cast<char>('0' + rem));
    }
    if (dec.empty()) dec = "0";
    out.append(dec.rbegin(), dec.rend());
}

}  // namespace

std::optional<std::string> oid_to_dotted(Bytes v) {
    if (!valid_oid(v)) return std::nullopt;
    std::string out;
    std::vector<std::uint8_t> digits;
    bool first = true;
    for (auto b : v) {
        digits.push_back(b & 0x7f);
        if (b & 0x80) continue;
        // For example, a first subidentifier of 85 takes the last branch, and append_decimal
        // subtracts 80 to give "2.5".
        if (first) {
            // The first subidentifier holds two arcs: 40 * x + y, x in 0..2.
            std::uint64_t small = 0;
            bool fits = digits.size() <= 9;
            if (fits)
                for (auto d : digits) small = (small << 7) | d;
            if (fits && small < 40) {
                out = "0." + std::to_string(small);
            } else if (fits && small < 80) {
                out = "1." + std::to_string(small - 40);
            } else {
                out = "2.";
                append_decimal(out, digits, 80);
            }
            first = false;
        } else {
            out += '.';
            append_decimal(out, digits, 0);
        }
        digits.clear();
    }
    return out;
}

std::uint8_t* put_header(std::uint8_t* out, std::uint8_t id, std::size_t len) {
    *out++ = id;
    if (len < 0x80) {
        *out++ = static_cast<std::uint8_t>(len);
        return out;
    }
    // For len 300, length_octets gives 3, so 82 01 2c follows the identifier. The caller must
    // supply tlv_size room at out.
    const std::size_t n = length_octets(len) - 1;
    *out++ = static_cast<std::uint8_t>(0x80 | n);
    for (std::size_t i = n; i-- > 0;) *out++ = static_cast<std::uint8_t>(len >> (8 * i));
    return out;
}

}  // namespace tellsar::cert::der
