/*
 * Turns the account totals into a JavaScript object through the generic record writer.
 */
#include "models/account_summary_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> account_summary_to_js(napi_env env, const AccountSummary& summary) {
    return napi::to_js(env, summary);
}

}  // namespace tellsar::models
