/*
 * Turns JavaScript values into native ones and back through Node-API, and writes the text of a
 * failed conversion. Each reader keeps the failing call's status and builds its message with
 * conversion_message, which describes the received value through describe_value. Each maker wraps
 * one creating call in made with a fixed failure text.
 */
#include "napi/convert.h"

#include <charconv>
#include <cmath>

#include "napi/error.h"

namespace tellsar::napi {

namespace {

// Gives the shortest text that reads back as the same double (std::to_chars with no format), so
// 0.1 gives "0.1". NaN and the infinities are spelled the way JavaScript prints them.
std::string number_text(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Reads a value with a Node-API getter; a failure names the kind expected and
// describes the value received.
template <class T>
Result<T> read_as(napi_env env, napi_value value, napi_status (*get)(napi_env, napi_value, T*),
                  std::string_view expected) {
    T out{};
    napi_status s = get(env, value, &out);
    // The message describes the same value the getter refused, e.g. Expected a boolean, received
    // number 1.
    if (s != napi_ok) return fail(status_error(s, conversion_message(env, expected, value)));
    return out;
}

}  // namespace

std::string describe_value(napi_env env, napi_value value) {
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok) return "an unknown value";
    switch (type) {
        case napi_undefined: return "undefined";
        case napi_null: return "null";
        case napi_boolean: {
            bool b = false;
            napi_get_value_bool(env, value, &b);
            return b ? "boolean true" : "boolean false";
        }
        case napi_number: {
            double d = 0;
            napi_get_value_double(env, value, &d);
            return "number " + number_text(d);
        }
        case napi_string: {
            size_t len = 0;
            // This first call only measures: with a null buffer, Node-API reports the string's
            // full UTF-8 length in bytes.
            napi_get_value_string_utf8(env, value, nullptr, 0, &len);
            constexpr size_t kShown = 64;
            // Leaves room for up to 64 bytes plus the NUL that Node-API always writes. A longer
            // string is copied only in part, `got` says how many bytes arrived, and the ellipsis
            // marks the cut.
            std::string s(std::min(len, kShown) + 1, '\0');
            size_t got = 0;
            napi_get_value_string_utf8(env, value, s.data(), s.size(), &got);
            s.resize(got);
            return "string \"" + s + (len > kShown ? "…\"" : "\"");
        }
        case napi_symbol: return "symbol";
        case napi_object: {
            bool is_array = false;
            // Arrays are told apart from other objects here; functions have their own type and
            // never reach this case.
            napi_is_array(env, value, &is_array);
            return is_array ? "array" : "object";
        }
        case napi_function: return "function";
        case napi_external: return "external";
        case napi_bigint: return "bigint";
    }
    // Reached only for a type value that the switch does not list.
    return "an unknown value";
}

std::string conversion_message(napi_env env, std::string_view expected, napi_value value) {
    return "Expected " + std::string(expected) + ", received " + describe_value(env, value);
}

Result<std::string> to_string(napi_env env, napi_value value) {
    size_t len = 0;
    napi_status s = napi_get_value_string_utf8(env, value, nullptr, 0, &len);
    if (s != napi_ok) return fail(status_error(s, conversion_message(env, "a string", value)));
    // Allocates len + 1 because Node-API reserves the buffer's last byte for the NUL; the resize
    // then drops it again.
    std::string out(len + 1, '\0');
    s = napi_get_value_string_utf8(env, value, out.data(), out.size(), &len);
    if (s != napi_ok) return fail(status_error(s, conversion_message(env, "a string", value)));
    out.resize(len);
    return out;
}

Result<double> to_f64(napi_env env, napi_value value) {
    return read_as(env, value, napi_get_value_double, "a number");
}

Result<int32_t> to_i32(napi_env env, napi_value value) {
    return read_as(env, value, napi_get_value_int32, "a number");
}

Result<int64_t> to_i64(napi_env env, napi_value value) {
    return read_as(env, value, napi_get_value_int64, "a number");
}

Result<bool> to_bool(napi_env env, napi_value value) {
    return read_as(env, value, napi_get_value_bool, "a boolean");
}

Result<std::optional<std::string>> to_string_or_nullish(napi_env env, napi_value value) {
    napi_valuetype type;
    napi_status s = napi_typeof(env, value, &type);
    if (s != napi_ok) return fail(status_error(s, ""));
    // A typeof failure carries an empty message. undefined and null give an empty optional rather
    // than an error, and any other value must pass to_string.
    if (type == napi_undefined || type == napi_null) return std::optional<std::string>();
    auto str = to_string(env, value);
    if (!str) return fail(std::move(str).error());
    return std::optional<std::string>(std::move(str).value());
}

Result<napi_value> make_string(napi_env env, std::string_view str) {
    // made passes str.size(), so the view need not end in a NUL.
    return made("Failed to create a JavaScript string", napi_create_string_utf8, env, str.data(), str.size());
}

Result<napi_value> make_i32(napi_env env, int32_t i) {
    return made("Failed to create a JavaScript number", napi_create_int32, env, i);
}

Result<napi_value> make_f64(napi_env env, double d) {
    return made("Failed to create a JavaScript number", napi_create_double, env, d);
}

Result<napi_value> make_bool(napi_env env, bool b) {
    return made("Failed to create a JavaScript boolean", napi_get_boolean, env, b);
}

Result<napi_value> make_null(napi_env env) {
    return made("Failed to create JavaScript null", napi_get_null, env);
}

}  // namespace tellsar::napi
