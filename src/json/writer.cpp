#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/hex.h"

namespace tellsar::json {

namespace {

// Bytes added by escaping each byte: 1 for the two-character escapes, 5 for \u00xx.
constexpr std::array<uint8_t, 256> kExtra = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 5;
    for (unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) t[c] = 1;
    return t;
}();

// Whether one of the eight bytes of `w` is escaped: below 0x20, a quote or a
// backslash (a byte below n shows as a borrow into its top bit).
bool escapes_any(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
    const std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
    const std::uint64_t below = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                ((backslash - kOnes) & ~backslash);
    return (below & kTops) != 0;
}

size_t json_string_size(std::string_view text) {
    size_t n = text.size() + 2;
    // Eight bytes a step where none is escaped: a signature's base64 in a
    // request body is a few KiB of them.
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if (!escapes_any(w)) continue;
        for (int i = 0; i < 8; ++i) n += kExtra[static_cast<unsigned char>(p[i])];
    }
    for (; p < end; ++p) n += kExtra[static_cast<unsigned char>(*p)];
    return n;
}

// Writes the JSON string of `text` at `p`, `size` bytes (json_string_size);
// returns the end.
char* put_json_string(char* p, std::string_view text, size_t size) {
    *p++ = '"';
    if (size == text.size() + 2) {  // nothing to escape
        std::memcpy(p, text.data(), text.size());
        p += text.size();
        *p++ = '"';
        return p;
    }
    size_t run = 0;  // start of the bytes copied as they are
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!kExtra[c]) continue;
        std::memcpy(p, text.data() + run, i - run);
        p += i - run;
        run = i + 1;
        *p++ = '\\';
        switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\t': *p++ = 't'; break;
            case '\n': *p++ = 'n'; break;
            case '\f': *p++ = 'f'; break;
            case '\r': *p++ = 'r'; break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex::kLower[c >> 4];
                *p++ = hex::kLower[c & 0xf];
        }
    }
    std::memcpy(p, text.data() + run, text.size() - run);
    p += text.size() - run;
    *p++ = '"';
    return p;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    const size_t old = out.size();
    const size_t size = json_string_size(s);
    out.resize(old + size);
    put_json_string(out.data() + old, s, size);
}

ShortestDigits shortest_digits(double x) {
    // to_chars gives the shortest round-trip digits; only its layout (fixed or
    // exponent, by its own rule) is not ours, so the scientific form is taken
    // apart and laid out by the callers.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    ShortestDigits s;
    const char* p = buf;
    if (*p == '-') {
        s.negative = true;
        ++p;
    }
    while (p < r.ptr && *p != 'e') {
        if (*p != '.') s.digits[s.length++] = *p;
        ++p;
    }
    if (p < r.ptr) {
        ++p;
        bool negative_exponent = false;
        if (*p == '+' || *p == '-') {
            negative_exponent = *p == '-';
            ++p;
        }
        int e = 0;
        while (p < r.ptr) e = e * 10 + (*p++ - '0');
        s.exponent = negative_exponent ? -e : e;
    }
    return s;
}

void append_json_double(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    const ShortestDigits s = shortest_digits(x);
    if (s.negative) out.push_back('-');
    const std::string_view d = s.view();
    if (d == "0") {
        out += "0.0";
        return;
    }
    const int len = s.length;
    const int kk = s.exponent + 1;  // digits before the decimal point
    if (kk >= len && kk <= 16) {
        out += d;
        out.append(static_cast<size_t>(kk - len), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += d.substr(0, static_cast<size_t>(kk));
        out.push_back('.');
        out += d.substr(static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += d;
    } else {
        out.push_back(d[0]);
        if (len > 1) {
            out.push_back('.');
            out += d.substr(1);
        }
        out.push_back('e');
        append_json_integer(out, kk - 1);
    }
}

void append_json_integer(std::string& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void ObjectWriter::key(std::string_view k) {
    const size_t comma = first ? 0 : 1;
    const size_t key_size = json_string_size(k);
    const size_t old = out.size();
    out.resize(old + comma + key_size + 1);
    char* p = out.data() + old;
    if (comma) *p++ = ',';
    p = put_json_string(p, k, key_size);
    *p = ':';
    first = false;
}

void ObjectWriter::string_member(std::string_view k, std::string_view value) {
    // One growth for the whole member: most bodies are a run of these.
    const size_t comma = first ? 0 : 1;
    const size_t key_size = json_string_size(k);
    const size_t value_size = json_string_size(value);
    const size_t old = out.size();
    out.resize(old + comma + key_size + 1 + value_size);
    char* p = out.data() + old;
    if (comma) *p++ = ',';
    p = put_json_string(p, k, key_size);
    *p++ = ':';
    put_json_string(p, value, value_size);
    first = false;
}

void ObjectWriter::null_member(std::string_view k) {
    key(k);
    out += "null";
}

void ObjectWriter::integer_member(std::string_view k, int64_t value) {
    key(k);
    append_json_integer(out, value);
}

void ObjectWriter::double_member(std::string_view k, double value) {
    key(k);
    append_json_double(out, value);
}

void ObjectWriter::bool_member(std::string_view k, bool value) {
    key(k);
    out += value ? "true" : "false";
}

void ObjectWriter::string_or_null_member(std::string_view k, const std::optional<std::string>& value) {
    if (value) string_member(k, *value);
    else null_member(k);
}

}  // namespace tellsar::json
