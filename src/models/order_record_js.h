// Order records across the JavaScript boundary. An object written by
// order_records_to_js reads back through order_record_from_js unchanged.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "models/order_record.h"

namespace tellsar::models {

// The order lists' result: one object per record, present fields only, in
// declaration order; enums as their names. The list is taken over.
Result<napi_value> order_records_to_js(napi_env env, std::vector<OrderRecord> records);

// The order argument of modifyPrice and modifyVolume. A missing required
// property fails with InvalidArg "Missing field `{name}`"; every other failure
// keeps its status and ends with " on OrderRecord.{name}".
Result<OrderRecord> order_record_from_js(napi_env env, napi_value value);

}  // namespace tellsar::models
