// Typed property readers and writers: one JavaScript property each. Readers
// give absent (undefined or missing), a value, or an error that keeps the
// status of the Node-API call that failed; null is present and refused.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "models/enums.h"

namespace tellsar::napi {

template <class T>
using Prop = Result<std::optional<T>>;

// The property's value, or "Failed to get property with field `{key}`". An
// exception thrown by a getter stays pending and reaches the caller as it is.
Result<napi_value> get_property(napi_env env, napi_value object, std::string_view key);
// The value itself when it is not undefined.
Result<std::optional<napi_value>> get_present_property(napi_env env, napi_value object,
                                                       std::string_view key);

Prop<std::string> get_string_property(napi_env env, napi_value object, std::string_view key);
Prop<double> get_f64_property(napi_env env, napi_value object, std::string_view key);
Prop<int32_t> get_i32_property(napi_env env, napi_value object, std::string_view key);
Prop<int64_t> get_quantity_property(napi_env env, napi_value object);  // "quantity"
Prop<bool> get_bool_property(napi_env env, napi_value object, std::string_view key);
Prop<models::BSAction> get_bs_action_property(napi_env env, napi_value object, std::string_view key);
Prop<models::TimeInForce> get_time_in_force_property(napi_env env, napi_value object, std::string_view key);
Prop<models::OrderType> get_order_type_property(napi_env env, napi_value object, std::string_view key);
Prop<models::MarketType> get_market_type_property(napi_env env, napi_value object, std::string_view key);
Prop<models::PriceType> get_price_type_property(napi_env env, napi_value object, std::string_view key);

// "Failed to convert napi value into enum `{Enum}`. {Status}, {message}",
// keeping the conversion's status.
Error enum_conversion_error(std::string_view enum_name, const Error& conversion);
// InvalidArg "value `{shown}` does not match any variant of enum `{Enum}`".
Error no_variant_error(std::string_view shown, std::string_view enum_name);

// JavaScript value to enum: the exact variant name ("Failed to convert napi
// value into enum `{Enum}`. ..." for a non-string, InvalidArg "value `{s}`
// does not match any variant of enum `{Enum}`" for an unknown name).
Result<void> enum_from_js(napi_env env, napi_value value, std::string_view enum_name,
                          std::optional<size_t> (*ordinal_of)(std::string_view), uint8_t* ordinal);
template <class E>
Result<E> enum_from_js(napi_env env, napi_value value) {
    uint8_t ordinal = 0;
    auto r = enum_from_js(env, value, models::EnumInfo<E>::name,
                          [](std::string_view s) -> std::optional<size_t> {
                              if (auto v = models::from_variant_name<E>(s)) return static_cast<size_t>(*v);
                              return std::nullopt;
                          },
                          &ordinal);
    if (!r) return fail(std::move(r).error());
    return static_cast<E>(ordinal);
}
inline Result<models::PriceType> price_type_from_js(napi_env env, napi_value value) {
    return enum_from_js<models::PriceType>(env, value);
}
// A number 0..4.
Result<models::QueryType> query_type_from_js(napi_env env, napi_value value);

// --- Writers: create the value, then set it under `key` ("Failed to set
// property with field `{key}`"). ---
Result<void> set_property(napi_env env, napi_value object, std::string_view key, napi_value value);
Result<void> set_string_property(napi_env env, napi_value object, std::string_view key, std::string_view value);
// null when the text is absent.
Result<void> set_optional_string_property(napi_env env, napi_value object, std::string_view key,
                                          const std::optional<std::string>& value);
Result<void> set_i32_property(napi_env env, napi_value object, std::string_view key, int32_t value);
inline Result<void> set_board_lot_property(napi_env env, napi_value object, std::string_view key, int32_t value) {
    return set_i32_property(env, object, key, value);
}
Result<void> set_f64_property(napi_env env, napi_value object, std::string_view key, double value);
inline Result<void> set_avg_price(napi_env env, napi_value object, double value) {
    return set_f64_property(env, object, "avgPrice", value);
}
Result<void> set_bool_property(napi_env env, napi_value object, std::string_view key, bool value);
inline Result<void> set_is_pre_order(napi_env env, napi_value object, bool value) {
    return set_bool_property(env, object, "isPreOrder", value);
}
template <class E>
Result<void> set_enum_property(napi_env env, napi_value object, std::string_view key, E value) {
    return set_string_property(env, object, key, models::variant_name(value));
}
inline Result<void> set_bs_action_property(napi_env env, napi_value object, std::string_view key, models::BSAction v) {
    return set_enum_property(env, object, key, v);
}
inline Result<void> set_buy_sell(napi_env env, napi_value object, models::BSAction v) {
    return set_enum_property(env, object, "buySell", v);
}
inline Result<void> set_time_in_force_property(napi_env env, napi_value object, std::string_view key, models::TimeInForce v) {
    return set_enum_property(env, object, key, v);
}
inline Result<void> set_order_type_property(napi_env env, napi_value object, std::string_view key, models::OrderType v) {
    return set_enum_property(env, object, key, v);
}
inline Result<void> set_order_type(napi_env env, napi_value object, models::OrderType v) {
    return set_enum_property(env, object, "orderType", v);
}
inline Result<void> set_price_type_property(napi_env env, napi_value object, std::string_view key, models::PriceType v) {
    return set_enum_property(env, object, key, v);
}
inline Result<void> set_market_type_property(napi_env env, napi_value object, std::string_view key, models::MarketType v) {
    return set_enum_property(env, object, key, v);
}
// A new object {openTime, closeTime} under `key`.
Result<void> set_time_range_property(napi_env env, napi_value object, std::string_view key,
                                     std::string_view open_time, std::string_view close_time);

// --- Objects and arrays ---
// A new empty object (failure: the status and an empty message).
Result<napi_value> new_object(napi_env env);
// An array of `length` ("Failed to create napi Array").
Result<napi_value> new_array(napi_env env, size_t length);
// Element i ("Failed to set element with index `{i}`").
Result<void> set_element(napi_env env, napi_value array, size_t index, napi_value value);

}  // namespace tellsar::napi
