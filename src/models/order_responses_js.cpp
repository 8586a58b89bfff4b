/*
 * Converts the placement and modification answers to JavaScript objects with napi::to_js, each
 * function taking its answer by value.
 */
#include "models/order_responses_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> place_order_response_to_js(napi_env env, PlaceOrderResponse response) {
    return napi::to_js(env, response);
}

Result<napi_value> modified_response_to_js(napi_env env, ModifiedResponse response) {
    return napi::to_js(env, response);
}

}  // namespace tellsar::models
