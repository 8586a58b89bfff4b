// One JavaScript property read or written, and the errors of a conversion to
// an enumeration. Reading gives the value, or an error that keeps the status
// of the Node-API call that failed.
#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tellsar::napi {

// The property's value, or "Failed to get property with field `{key}`". An
// exception thrown by a getter stays pending and reaches the caller as it is.
Result<napi_value> get_property(napi_env env, napi_value object, std::string_view key);
// The value itself when it is not undefined.
Result<std::optional<napi_value>> get_present_property(napi_env env, napi_value object,
                                                       std::string_view key);

// "Failed to convert napi value into enum `{Enum}`. {Status}, {message}",
// keeping the conversion's status.
Error enum_conversion_error(std::string_view enum_name, const Error& conversion);
// InvalidArg "value `{shown}` does not match any variant of enum `{Enum}`".
Error no_variant_error(std::string_view shown, std::string_view enum_name);

// "Failed to set property with field `{key}`" on failure.
Result<void> set_property(napi_env env, napi_value object, std::string_view key, napi_value value);

// --- Objects and arrays ---
// A new empty object (failure: the status and an empty message).
Result<napi_value> new_object(napi_env env);
// An array of `length` ("Failed to create napi Array").
Result<napi_value> new_array(napi_env env, size_t length);
// Element i ("Failed to set element with index `{i}`").
Result<void> set_element(napi_env env, napi_value array, size_t index, napi_value value);
// Whether element i is the array's own, not one its prototypes answer for
// (false also when a call fails).
bool has_own_element(napi_env env, napi_value array, size_t index);

}  // namespace tellsar::napi
