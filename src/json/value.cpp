#include "json/value.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "json/reader.h"

namespace tellsar::json {

namespace {

// The shortest decimal digits that read back to the same double, and the
// exponent of the first digit: x = d.ddd * 10^exp.
struct Shortest {
    bool neg = false;
    char digits[24] = {};
    int len = 0;
    int exp = 0;
};

Shortest shortest(double x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    Shortest s;
    const char* p = buf;
    if (*p == '-') {
        s.neg = true;
        ++p;
    }
    while (p < r.ptr && *p != 'e') {
        if (*p != '.') s.digits[s.len++] = *p;
        ++p;
    }
    if (p < r.ptr) {
        ++p;
        bool eneg = false;
        if (*p == '+' || *p == '-') {
            eneg = *p == '-';
            ++p;
        }
        int e = 0;
        while (p < r.ptr) e = e * 10 + (*p++ - '0');
        s.exp = eneg ? -e : e;
    }
    return s;
}

// Shortest form in the style of compact JSON writers: "1.5", "3.0", "1e300",
// "1.2345678901234568e29", "0.001", "1e-7".
std::string format_float_json(double x) {
    const Shortest s = shortest(x);
    std::string out;
    if (s.neg) out.push_back('-');
    const std::string_view d(s.digits, static_cast<size_t>(s.len));
    if (d == "0") {
        out += "0.0";
        return out;
    }
    const int len = s.len;
    const int kk = s.exp + 1;   // digits before the decimal point
    const int k = kk - len;     // exponent of the last digit
    if (k >= 0 && kk <= 16) {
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
        out += std::to_string(kk - 1);
    }
    return out;
}

void write_compact(std::string& out, const Value& v);

// Members sorted by key bytes, the last of repeated keys kept.
std::vector<const std::pair<std::string, Value>*> map_view(const Object& o) {
    std::vector<const std::pair<std::string, Value>*> m;
    m.reserve(o.size());
    for (const auto& kv : o) m.push_back(&kv);
    std::stable_sort(m.begin(), m.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::vector<const std::pair<std::string, Value>*> out;
    out.reserve(m.size());
    for (size_t i = 0; i < m.size(); ++i) {
        if (i + 1 < m.size() && m[i + 1]->first == m[i]->first) continue;
        out.push_back(m[i]);
    }
    return out;
}

void write_number(std::string& out, const Number& n) {
    switch (n.kind) {
        case Number::Kind::PosInt: out += std::to_string(n.u); return;
        case Number::Kind::NegInt: out += std::to_string(n.i); return;
        case Number::Kind::Float: out += format_float_json(n.f); return;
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

double Number::as_double() const {
    switch (kind) {
        case Kind::PosInt: return static_cast<double>(u);
        case Kind::NegInt: return static_cast<double>(i);
        case Kind::Float: return f;
    }
    return f;
}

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
    for (auto it = o.rbegin(); it != o.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

std::string format_float_plain(double x) {
    const Shortest s = shortest(x);
    std::string out;
    if (s.neg) out.push_back('-');
    const std::string_view d(s.digits, static_cast<size_t>(s.len));
    if (d == "0") {
        out.push_back('0');
        return out;
    }
    const int kk = s.exp + 1;
    if (kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += d;
    } else if (kk >= s.len) {
        out += d;
        out.append(static_cast<size_t>(kk - s.len), '0');
    } else {
        out += d.substr(0, static_cast<size_t>(kk));
        out.push_back('.');
        out += d.substr(static_cast<size_t>(kk));
    }
    return out;
}

void append_json_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        char u[7];
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\b': esc = "\\b"; break;
            case '\f': esc = "\\f"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            case '\t': esc = "\\t"; break;
            default:
                if (c < 0x20) {
                    std::memcpy(u, "\\u00", 4);
                    u[4] = hex[c >> 4];
                    u[5] = hex[c & 0xF];
                    u[6] = 0;
                    esc = u;
                }
        }
        if (esc) {
            out.append(s.data() + run, i - run);
            out += esc;
            run = i + 1;
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

Result<Value, JsonError> parse_value(std::string_view whole_text) {
    Reader r(whole_text, Positions::Consumed);
    auto v = r.read_value();
    if (!v) return v;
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
