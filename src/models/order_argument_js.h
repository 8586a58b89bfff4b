// The order argument of placeOrder, read from JavaScript.
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "models/order_argument.h"

namespace tellsar::models {

// Properties read in declaration order; a missing required one fails at once
// with InvalidArg "Missing field `{name}`", every other failure keeps its
// status and ends with " on Order.{name}".
Result<Order> order_from_js(napi_env env, napi_value value);

}  // namespace tellsar::models
