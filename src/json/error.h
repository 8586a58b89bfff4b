// A JSON reading failure: the reader's message and where it stopped.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tellsar::json {

struct JsonError {
    std::string message;
    size_t line = 0;    // from 1; 0 when the error has no position
    size_t column = 0;  // bytes of that line read so far

    // "{message} at line {L} column {C}", or the bare message without a position.
    std::string text() const {
        if (line == 0) return message;
        std::string out;
        out.reserve(message.size() + 40);
        out += message;
        out += " at line ";
        out += std::to_string(line);
        out += " column ";
        out += std::to_string(column);
        return out;
    }
};

// Every text the reader and the record reader report, in one place. Readers
// built on them (the enum readers of the models) use these too.
namespace errors {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListComma = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectComma = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kControlChar =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// The parts of a text, joined.
inline std::string concat(std::initializer_list<std::string_view> parts) {
    std::string msg;
    size_t n = 0;
    for (auto p : parts) n += p.size();
    msg.reserve(n);
    for (auto p : parts) msg += p;
    return msg;
}

// "invalid type: {found}, expected {expected}"
inline std::string invalid_type(std::string_view found, std::string_view expected) {
    return concat({"invalid type: ", found, ", expected ", expected});
}

// "invalid value: {found}, expected {expected}"
inline std::string invalid_value(std::string_view found, std::string_view expected) {
    return concat({"invalid value: ", found, ", expected ", expected});
}

// "invalid length {n}, expected struct {name} with {count} element(s)"
inline std::string invalid_length(size_t n, std::string_view name, size_t count) {
    return concat({"invalid length ", std::to_string(n), ", expected struct ", name, " with ",
                   std::to_string(count), count == 1 ? " element" : " elements"});
}

// "missing field `{key}`"
inline std::string missing_field(std::string_view key) { return concat({"missing field `", key, "`"}); }

// "duplicate field `{key}`"
inline std::string duplicate_field(std::string_view key) { return concat({"duplicate field `", key, "`"}); }

// "unknown variant `{code}`, expected {expected}"
inline std::string unknown_variant(std::string_view code, std::string_view expected) {
    return concat({"unknown variant `", code, "`, expected ", expected});
}

// The bound on the bytes of a text's records (Reader::kRecordBytes).
inline std::string too_large(size_t limit) {
    return "Response too large: its records take more than " + std::to_string(limit) + " bytes";
}

}  // namespace errors

}  // namespace tellsar::json
