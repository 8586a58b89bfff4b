/*
 * Turns stock information into JavaScript values: single records go through napi::to_js, lists of
 * alerts and statuses through record_list_to_js.
 */
#include "models/stock_info_js.h"

#include "models/record_list_js.h"
#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> margin_short_quota_to_js(napi_env env, MarginShortQuotaOutput record) {
    return napi::to_js(env, record);
}

Result<napi_value> short_resource_to_js(napi_env env, ShortResourceOutput record) {
    return napi::to_js(env, record);
}

// An empty vector, as take_alert_stocks gives for an absent list, goes through the same call.
Result<napi_value> alert_stocks_to_js(napi_env env, std::vector<AlertStockOutput> records) {
    return record_list_to_js(env, records);
}

Result<napi_value> stock_statuses_to_js(napi_env env, std::vector<StockStatusOutput> records) {
    return record_list_to_js(env, records);
}

}  // namespace tellsar::models
