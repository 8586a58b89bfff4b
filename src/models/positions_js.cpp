/*
 * Converts positions for JavaScript: a single position goes through the generic descriptor-driven
 * writer, while the real-time quantity list takes the flat-list fast path.
 */
#include "models/positions_js.h"

#include "models/record_list_js.h"
#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> position_response_to_js(napi_env env, PositionResponse record) {
    return napi::to_js(env, record);
}

Result<napi_value> realtime_position_quantities_to_js(napi_env env,
                                                      std::vector<RealtimePositionQuantityOutput> records) {
    return record_list_to_js(env, records);
}

}  // namespace tellsar::models
