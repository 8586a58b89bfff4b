/*
 * Moves order records across the JavaScript boundary: lists go out through record_list_to_js, and
 * single records come in through from_js and OrderRecord's table.
 */
#include "models/order_record_js.h"

#include "models/record_list_js.h"
#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> order_records_to_js(napi_env env, std::vector<OrderRecord> records) {
    return record_list_to_js(env, records);
}

Result<OrderRecord> order_record_from_js(napi_env env, napi_value value) {
    return napi::from_js<OrderRecord>(env, value);
}

}  // namespace tellsar::models
