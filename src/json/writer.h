// The one JSON writer: strings, numbers and compact objects. Request bodies,
// compact values and diagnostics all write through it, so every text the
// system sends is escaped and laid out the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellsar::json {

// Appends `s` as a JSON string: quotes, backslashes and control characters
// escaped (\b \t \n \f \r, the others as \u00xx), every other byte as it is.
void append_json_string(std::string& out, std::string_view s);

// The shortest decimal digits that read back to the same double, and the
// exponent of the first digit: |x| = d.ddd * 10^exp. Zero gives the digit 0.
struct ShortestDigits {
    bool negative = false;
    char digits[24] = {};
    int length = 0;
    int exponent = 0;
    std::string_view view() const { return {digits, static_cast<size_t>(length)}; }
};
ShortestDigits shortest_digits(double x);

// Appends a finite double in its shortest round-trip form, locale-free: whole
// values keep one decimal (580.0), fractions show their digits (580.25), and
// magnitudes from 1e16 up or below 1e-5 use an exponent (1e16, 1.5e-7). A
// value that is not finite is written null.
void append_json_double(std::string& out, double x);

// Appends a signed integer in plain decimal.
void append_json_integer(std::string& out, int64_t v);

// A compact object built member by member: the caller opens it, each member
// is preceded by "," after the first, and close() hands back the text.
struct ObjectWriter {
    ObjectWriter() { out.reserve(256); }  // a whole order request, mostly

    std::string out;
    bool first = true;

    void open() { out.push_back('{'); }
    std::string close() && {
        out.push_back('}');
        return std::move(out);
    }

    void string_member(std::string_view key, std::string_view value);
    void null_member(std::string_view key);
    void integer_member(std::string_view key, int64_t value);
    void double_member(std::string_view key, double value);
    void bool_member(std::string_view key, bool value);
    // A string, or null when absent.
    void string_or_null_member(std::string_view key, const std::optional<std::string>& value);

private:
    void key(std::string_view key);
};

}  // namespace tellsar::json
