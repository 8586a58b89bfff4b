// The placement and modification answers as JavaScript objects.
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "models/order_responses.h"

namespace tellsar::models {

// {orderDate, orderTime, workDate, isPreOrder, orderNo}, every property set.
Result<napi_value> place_order_response_to_js(napi_env env, PlaceOrderResponse response);
// {orderDate, orderTime}.
Result<napi_value> modified_response_to_js(napi_env env, ModifiedResponse response);

}  // namespace tellsar::models
