// Conversions between JavaScript values and native values. A failed conversion
// keeps the status of the Node-API call that failed, and its message names the
// kind expected and describes the value received.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tellsar::napi {

// "number 42", "null", "string \"abc\"", "object", ...
std::string describe_value(napi_env env, napi_value value);

// "Expected a string, received number 42".
std::string conversion_message(napi_env env, std::string_view expected, napi_value value);

Result<std::string> to_string(napi_env env, napi_value value);
Result<double> to_f64(napi_env env, napi_value value);
Result<int32_t> to_i32(napi_env env, napi_value value);
Result<int64_t> to_i64(napi_env env, napi_value value);
Result<bool> to_bool(napi_env env, napi_value value);

// undefined and null are absent; anything else must be a string.
Result<std::optional<std::string>> to_string_or_nullish(napi_env env, napi_value value);

Result<napi_value> make_string(napi_env env, std::string_view s);
Result<napi_value> make_i32(napi_env env, int32_t v);
Result<napi_value> make_f64(napi_env env, double v);
Result<napi_value> make_bool(napi_env env, bool v);
Result<napi_value> make_null(napi_env env);

}  // namespace tellsar::napi
