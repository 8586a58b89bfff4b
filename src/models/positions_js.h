// Positions and real-time quantities as JavaScript values: present fields in
// declaration order, the side as "Buy" or "Sell", nested records as objects
// and lists as arrays, absent fields and lists left off.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "models/positions.h"

namespace tellsar::models {

Result<napi_value> position_response_to_js(napi_env env, PositionResponse record);
Result<napi_value> realtime_position_quantities_to_js(napi_env env,
                                                      std::vector<RealtimePositionQuantityOutput> records);

}  // namespace tellsar::models
