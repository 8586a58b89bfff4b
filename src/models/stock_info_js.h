// Stock information as JavaScript values: one property per present field, in
// declaration order; a record with no field present is an empty object.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "models/stock_info.h"

namespace tellsar::models {

Result<napi_value> margin_short_quota_to_js(napi_env env, MarginShortQuotaOutput record);
Result<napi_value> short_resource_to_js(napi_env env, ShortResourceOutput record);
Result<napi_value> alert_stocks_to_js(napi_env env, std::vector<AlertStockOutput> records);
Result<napi_value> stock_statuses_to_js(napi_env env, std::vector<StockStatusOutput> records);

}  // namespace tellsar::models
