/*
 * Turns the settlement and payment answers into JavaScript values by passing each whole record to
 * the shared napi::to_js converter.
 */
#include "models/settlement_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> settlement_response_to_js(napi_env env, SettlementResponse record) {
    return napi::to_js(env, record);
}

Result<napi_value> payment_response_to_js(napi_env env, PaymentResponse record) {
    return napi::to_js(env, record);
}

}  // namespace tellsar::models
