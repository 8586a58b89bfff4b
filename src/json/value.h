// A generic JSON value (used for error bodies and for enum codes that may be
// any JSON type), its reader and its writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/debug_text.h"
#include "common/result.h"
#include "json/error.h"
#include "json/writer.h"

namespace tellsar::json {

// A JSON number as it was written: a non-negative integer that fits 64 bits,
// a negative integer that fits 64 bits, or anything else as a double.
// "-0" is a double, as is an integer beyond 64 bits.
struct Number {
    enum class Kind : uint8_t { PosInt, NegInt, Float };
    Kind kind = Kind::PosInt;
    uint64_t u = 0;  // PosInt
    int64_t i = 0;   // NegInt
    double f = 0;    // Float

    static Number pos_int(uint64_t v) { Number n; n.kind = Kind::PosInt; n.u = v; return n; }
    static Number neg_int(int64_t v) { Number n; n.kind = Kind::NegInt; n.i = v; return n; }
    static Number floating(double v) { Number n; n.kind = Kind::Float; n.f = v; return n; }
    double as_double() const;
    bool operator==(const Number& o) const;
};

class Value;
using Array = std::vector<Value>;
// Members in the order they were read; a repeated key stays repeated here.
using Object = std::vector<std::pair<std::string, Value>>;

class Value {
public:
    enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(Number n) : v_(n) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::Number; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors; the kind must match.
    bool as_bool() const { return std::get<bool>(v_); }
    const Number& as_number() const { return std::get<Number>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Member lookup with map meaning: the last of repeated keys wins.
    const Value* find(std::string_view key) const;

    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> v_;
};

// Reads one whole text as a JSON value: nesting budget of 128 (the 128th open
// array or object fails with "recursion limit exceeded"), and only whitespace
// may follow the value. Positions count the bytes consumed (the in-memory rule).
Result<Value, JsonError> parse_value(std::string_view whole_text);

// Compact JSON: no whitespace, object keys in ascending byte order at every
// level, the last of repeated keys kept, standard escaping. Non-integral
// numbers use the shortest form that reads back to the same double.
std::string to_compact_json(const Value& v);

// Debugging notation naming every value's kind, e.g.
// Object {"a": String("x"), "b": Number(1)}. Objects show their map meaning
// (sorted keys, last repeated key).
std::string to_debug_string(const Value& v);

// A text in the debugging notation (shared with the other modules' diagnostics).
using tellsar::quote_debug;

}  // namespace tellsar::json
