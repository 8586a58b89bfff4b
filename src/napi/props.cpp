/*
 * Reads and writes one named property or element through Node-API, and formats the errors of those
 * calls and of enum conversions. The named calls need a NUL-terminated key, which Key makes from a
 * string_view without a heap allocation when the key is short. Each failure keeps the Node-API
 * status as its code and names the key or index in backticks.
 */
#include "napi/props.h"

#include <cstring>

#include "napi/convert.h"
#include "napi/error.h"

namespace tellsar::napi {

namespace {

// A NUL-terminated copy of a key for the named Node-API calls; keys are short.
class Key {
public:
    explicit Key(std::string_view k) {
        // A key shorter than 48 bytes (up to 47 characters plus the NUL) stays in the inline
        // buffer; a longer one goes to big_. p_ points at whichever holds the copy.
        if (k.size() < sizeof small_) {
            std::memcpy(small_, k.data(), k.size());
            small_[k.size()] = '\0';
            p_ = small_;
        } else {
            big_.assign(k);
            p_ = big_.c_str();
        }
    }
    const char* c_str() const { return p_; }

private:
    char small_[48];
    std::string big_;
    const char* p_;
};

std::string with_key(std::string_view prefix, std::string_view key) {
    std::string out;
    out.reserve(prefix.size() + key.size() + 1);
    out += prefix;
    out += key;
    // Callers pass a prefix ending in an opening backtick, so this closes it: prefix "x `" and key
    // "id" give "x `id`".
    out += '`';
    return out;
}

}  // namespace

Result<napi_value> get_property(napi_env env, napi_value object, std::string_view key) {
    napi_value value = nullptr;
    napi_status s = napi_get_named_property(env, object, Key(key).c_str(), &value);
    if (s != napi_ok) {
        // A getter's own exception stays pending and wins. Node-API also leaves
        // one behind when it cannot make an object of undefined or null; that
        // one is ours to report instead.
        if (s == napi_object_expected) {
            bool pending = false;
            if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
                napi_value ignored = nullptr;
                napi_get_and_clear_last_exception(env, &ignored);
            }
        }
        return fail(status_error(s, with_key("Failed to get property with field `", key)));
    }
    return value;
}

Result<std::optional<napi_value>> get_present_property(napi_env env, napi_value object,
                                                       std::string_view key) {
    auto value = get_property(env, object, key);
    if (!value) return fail(std::move(value).error());
    napi_valuetype type;
    napi_status s = napi_typeof(env, value.value(), &type);
    if (s != napi_ok) return fail(status_error(s, ""));
    // Only undefined counts as absent; null is returned as a present value.
    if (type == napi_undefined) return std::optional<napi_value>();
    return std::optional<napi_value>(value.value());
}

Error enum_conversion_error(std::string_view enum_name, const Error& conversion) {
    std::string msg = "Failed to convert napi value into enum `";
    msg += enum_name;
    msg += "`. ";
    // The code comes first, and the comma follows only when there is a message, so a conversion
    // with an empty message ends the text at its code.
    msg += conversion.code;
    if (!conversion.message.empty()) {
        msg += ", ";
        msg += conversion.message;
    }
    return Error{std::move(msg), conversion.code};
}

Error no_variant_error(std::string_view shown, std::string_view enum_name) {
    std::string msg = "value `";
    msg += shown;
    msg += "` does not match any variant of enum `";
    msg += enum_name;
    msg += '`';
    return status_error(napi_invalid_arg, std::move(msg));
}

Result<void> set_property(napi_env env, napi_value object, std::string_view key, napi_value value) {
    napi_status s = napi_set_named_property(env, object, Key(key).c_str(), value);
    if (s != napi_ok) return fail(status_error(s, with_key("Failed to set property with field `", key)));
    return {};
}

// The message is empty, so a caller's own context makes up the error text.
Result<napi_value> new_object(napi_env env) { return made("", napi_create_object, env); }

Result<napi_value> new_array(napi_env env, size_t length) {
    return made("Failed to create napi Array", napi_create_array_with_length, env, length);
}

Result<void> set_element(napi_env env, napi_value array, size_t index, napi_value value) {
    // Node-API indexes elements with uint32_t, so the size_t index is narrowed here.
    napi_status s = napi_set_element(env, array, static_cast<uint32_t>(index), value);
    if (s != napi_ok)
        return fail(status_error(s, "Failed to set element with index `" + std::to_string(index) + "`"));
    return {};
}

bool has_own_element(napi_env env, napi_value array, size_t index) {
    // napi_has_own_property takes a string or symbol key, so the index is written as its decimal
    // name, e.g. 3 becomes "3".
    const std::string name = std::to_string(index);
    napi_value key = nullptr;
    bool own = false;
    return napi_create_string_latin1(env, name.data(), name.size(), &key) == napi_ok &&
           napi_has_own_property(env, array, key, &own) == napi_ok && own;
}

}  // namespace tellsar::napi
