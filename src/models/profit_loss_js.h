// Realized profit and loss as a JavaScript object: present fields only, in
// declaration order; buySell of a summary as "Buy"/"Sell"; each detail as one
// nested object.
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "models/profit_loss.h"

namespace tellsar::models {

Result<napi_value> realized_profit_loss_response_to_js(napi_env env, RealizedProfitLossResponse record);

}  // namespace tellsar::models
