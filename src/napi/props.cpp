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
    out += '`';
    return out;
}

template <class T, class Convert>
Prop<T> read_prop(napi_env env, napi_value object, std::string_view key, Convert convert) {
    auto v = get_present_property(env, object, key);
    if (!v) return fail(std::move(v).error());
    if (!v.value()) return std::optional<T>();
    auto c = convert(env, *v.value());
    if (!c) return fail(std::move(c).error());
    return std::optional<T>(std::move(c).value());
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
    if (type == napi_undefined) return std::optional<napi_value>();
    return std::optional<napi_value>(value.value());
}

Prop<std::string> get_string_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<std::string>(env, object, key, to_string);
}

Prop<double> get_f64_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<double>(env, object, key, to_f64);
}

Prop<int32_t> get_i32_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<int32_t>(env, object, key, to_i32);
}

Prop<int64_t> get_quantity_property(napi_env env, napi_value object) {
    return read_prop<int64_t>(env, object, "quantity", to_i64);
}

Prop<bool> get_bool_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<bool>(env, object, key, to_bool);
}

Prop<models::BSAction> get_bs_action_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<models::BSAction>(env, object, key, enum_from_js<models::BSAction>);
}

Prop<models::TimeInForce> get_time_in_force_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<models::TimeInForce>(env, object, key, enum_from_js<models::TimeInForce>);
}

Prop<models::OrderType> get_order_type_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<models::OrderType>(env, object, key, enum_from_js<models::OrderType>);
}

Prop<models::MarketType> get_market_type_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<models::MarketType>(env, object, key, enum_from_js<models::MarketType>);
}

Prop<models::PriceType> get_price_type_property(napi_env env, napi_value object, std::string_view key) {
    return read_prop<models::PriceType>(env, object, key, price_type_from_js);
}

Error enum_conversion_error(std::string_view enum_name, const Error& conversion) {
    std::string msg = "Failed to convert napi value into enum `";
    msg += enum_name;
    msg += "`. ";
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

Result<void> enum_from_js(napi_env env, napi_value value, std::string_view enum_name,
                          std::optional<size_t> (*ordinal_of)(std::string_view), uint8_t* ordinal) {
    auto s = to_string(env, value);
    if (!s) return fail(enum_conversion_error(enum_name, s.error()));
    auto i = ordinal_of(s.value());
    if (!i) return fail(no_variant_error(s.value(), enum_name));
    *ordinal = static_cast<uint8_t>(*i);
    return {};
}

Result<models::QueryType> query_type_from_js(napi_env env, napi_value value) {
    auto n = to_i32(env, value);
    if (!n) return fail(enum_conversion_error("QueryType", n.error()));
    if (n.value() < 0 || n.value() > 4) return fail(no_variant_error(std::to_string(n.value()), "QueryType"));
    return static_cast<models::QueryType>(n.value());
}

Result<void> set_property(napi_env env, napi_value object, std::string_view key, napi_value value) {
    napi_status s = napi_set_named_property(env, object, Key(key).c_str(), value);
    if (s != napi_ok) return fail(status_error(s, with_key("Failed to set property with field `", key)));
    return {};
}

namespace {

template <class Made>
Result<void> set_made(napi_env env, napi_value object, std::string_view key, Made made) {
    if (!made) return fail(std::move(made).error());
    return set_property(env, object, key, made.value());
}

}  // namespace

Result<void> set_string_property(napi_env env, napi_value object, std::string_view key, std::string_view value) {
    return set_made(env, object, key, make_string(env, value));
}

Result<void> set_optional_string_property(napi_env env, napi_value object, std::string_view key,
                                          const std::optional<std::string>& value) {
    if (value) return set_string_property(env, object, key, *value);
    return set_made(env, object, key, make_null(env));
}

Result<void> set_i32_property(napi_env env, napi_value object, std::string_view key, int32_t value) {
    return set_made(env, object, key, make_i32(env, value));
}

Result<void> set_f64_property(napi_env env, napi_value object, std::string_view key, double value) {
    return set_made(env, object, key, make_f64(env, value));
}

Result<void> set_bool_property(napi_env env, napi_value object, std::string_view key, bool value) {
    return set_made(env, object, key, make_bool(env, value));
}

Result<void> set_time_range_property(napi_env env, napi_value object, std::string_view key,
                                     std::string_view open_time, std::string_view close_time) {
    auto range = new_object(env);
    if (!range) return fail(std::move(range).error());
    if (auto r = set_string_property(env, range.value(), "openTime", open_time); !r) return r;
    if (auto r = set_string_property(env, range.value(), "closeTime", close_time); !r) return r;
    return set_property(env, object, key, range.value());
}

Result<napi_value> new_object(napi_env env) {
    napi_value o = nullptr;
    napi_status s = napi_create_object(env, &o);
    if (s != napi_ok) return fail(status_error(s, ""));
    return o;
}

Result<napi_value> new_array(napi_env env, size_t length) {
    napi_value a = nullptr;
    napi_status s = napi_create_array_with_length(env, length, &a);
    if (s != napi_ok) return fail(status_error(s, "Failed to create napi Array"));
    return a;
}

Result<void> set_element(napi_env env, napi_value array, size_t index, napi_value value) {
    napi_status s = napi_set_element(env, array, static_cast<uint32_t>(index), value);
    if (s != napi_ok)
        return fail(status_error(s, "Failed to set element with index `" + std::to_string(index) + "`"));
    return {};
}

}  // namespace tellsar::napi
