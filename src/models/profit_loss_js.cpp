/*
 * Converts one realized profit-and-loss answer with the generic descriptor-driven writer, since
 * its summaries nest details.
 */
#include "models/profit_loss_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> realized_profit_loss_response_to_js(napi_env env, RealizedProfitLossResponse record) {
    return napi::to_js(env, record);
}

}  // namespace tellsar::models
