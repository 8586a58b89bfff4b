/*
 * Implements the generic JSON value's number conversions, member lookup, whole-text parsing and
 * its compact and debug writers. Both writers recurse over the value the same way. Arrays go in
 * stored order, and objects go through map_view, so both texts show an object's map meaning rather
 * than its read order. Strings and non-integral numbers go through the shared writer. parse_value
 * leaves reading to Reader and then lets finish judge what follows the value.
 */
#include "json/value.h"

#include <algorithm>

#include "json/reader.h"
#include "json/writer.h"

namespace tellsar::json {

namespace {

void write_compact(std::string& out, const Value& v);

// Members sorted by key bytes, the last of repeated keys kept.
std::vector<const std::pair<std::string, Value>*> map_view(const Object& o) {
    std::vector<const std::pair<std::string, Value>*> m;
    m.reserve(o.size());
    for (const auto& kv : o) m.push_back(&kv);
    // stable_sort keeps equal keys in read order, so members a:1, b:2, a:3 sort to a:1, a:3, b:2,
    // and the loop below keeps a:3 and b:2.
    std::stable_sort(m.begin(), m.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::vector<const std::pair<std::string, Value>*> out;
    out.reserve(m.size());
    for (size_t i = 0; i < m.size(); ++i) {
        // A member is dropped when the next one has the same key, so only the last of each run of
        // equal keys survives.
        if (i + 1 < m.size() && m[i + 1]->first == m[i]->first) continue;
        out.push_back(m[i]);
    }
    return out;
}

// Integers print exactly from their own field, and only Float takes the shortest round-trip form,
// so PosInt 3 writes 3 while Float 3 writes 3.0.
void write_number(std::string& out, const Number& n) {
    switch (n.kind) {
        case Number::Kind::PosInt: out += std::to_string(n.u); return;
        case Number::Kind::NegInt: out += std::to_string(n.i); return;
        case Number::Kind::Float: append_json_double(out, n.f); return;
    }
}

void write_compact(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: out += "null"; return;
        case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
        case Value::Kind::Number: write_number(out, v.as_number()); return;
        case Value::Kind::String: append_json_string(out, v.as_string()); return;
        case Value::Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                write_compact(out, e);
            }
            out.push_back(']');
            return;
        }
        case Value::Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto* kv : map_view(v.as_object())) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, kv->first);
                out.push_back(':');
                write_compact(out, kv->second);
            }
            out.push_back('}');
            return;
        }
    }
}

// Follows write_compact's walk but names each value's kind and quotes strings and keys with
// quote_debug instead of JSON escaping; numbers show the same text as in compact JSON.
void write_debug(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: out += "Null"; return;
        case Value::Kind::Bool: out += v.as_bool() ? "Bool(true)" : "Bool(false)"; return;
        case Value::Kind::Number:
            out += "Number(";
            write_number(out, v.as_number());
            out.push_back(')');
            return;
        case Value::Kind::String:
            out += "String(";
            out += quote_debug(v.as_string());
            out.push_back(')');
            return;
        case Value::Kind::Array: {
            out += "Array [";
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out += ", ";
                first = false;
                write_debug(out, e);
            }
            out.push_back(']');
            return;
        }
        case Value::Kind::Object: {
            out += "Object {";
            bool first = true;
            for (const auto* kv : map_view(v.as_object())) {
                if (!first) out += ", ";
                first = false;
                out += quote_debug(kv->first);
                out += ": ";
                write_debug(out, kv->second);
            }
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

// Integers beyond 2^53 may lose low digits in the conversion.
double Number::as_double() const {
    switch (kind) {
        case Kind::PosInt: return static_cast<double>(u);
        case Kind::NegInt: return static_cast<double>(i);
        case Kind::Float: return f;
    }
    // Reached only if kind holds none of the three enumerators.
    return f;
}

// Different kinds never compare equal, so PosInt 1 differs from Float 1.0; Float uses double ==,
// so NaN differs from itself and 0.0 equals -0.0.
bool Number::operator==(const Number& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::PosInt: return u == o.u;
        case Kind::NegInt: return i == o.i;
        case Kind::Float: return f == o.f;
    }
    return false;
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const auto& o = as_object();
    // Searching from the back returns the last of repeated keys, the same member map_view keeps;
    // the search is linear in the member count.
    for (auto it = o.rbegin(); it != o.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

// Writes the shortest round-trip digits without an exponent at any magnitude, and without
// append_json_double's trailing .0; kk counts the digits before the point. For 0.00125 the digits
// are 125 with exponent -3, so kk is -2, giving 0.00125. For 12500 kk is 5, past the 3 digits, so
// two zeros follow. For 1.25 kk is 1, giving 1.25. Negative zero gives -0.
std::string format_float_plain(double x) {
    const ShortestDigits s = shortest_digits(x);
    std::string out;
    if (s.negative) out.push_back('-');
    const std::string_view d = s.view();
    if (d == "0") {
        out.push_back('0');
        return out;
    }
    const int kk = s.exponent + 1;
    if (kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += d;
    } else if (kk >= s.length) {
        out += d;
        out.append(static_cast<size_t>(kk - s.length), '0');
    } else {
        out += d.substr(0, static_cast<size_t>(kk));
        out.push_back('.');
        out += d.substr(static_cast<size_t>(kk));
    }
    return out;
}

Result<Value, JsonError> parse_value(std::string_view whole_text) {
    Reader r(whole_text, Positions::Consumed);
    auto v = r.read_value();
    // A read error returns at once, before anything after the value is looked at.
    if (!v) return v;
    // finish's error replaces the value read, so trailing text makes the whole parse fail.
    if (auto e = r.finish(); !e) return fail(std::move(e).error());
    return v;
}

std::string to_compact_json(const Value& v) {
    std::string out;
    write_compact(out, v);
    return out;
}

std::string to_debug_string(const Value& v) {
    std::string out;
    write_debug(out, v);
    return out;
}

}  // namespace tellsar::json
