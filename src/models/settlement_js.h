// Settlements as JavaScript objects: present fields only, in declaration
// order; nested totals as objects, the settlement days as an array.
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "models/settlement.h"

namespace tellsar::models {

Result<napi_value> settlement_response_to_js(napi_env env, SettlementResponse record);
Result<napi_value> payment_response_to_js(napi_env env, PaymentResponse record);

}  // namespace tellsar::models
