// The account totals as a JavaScript object: present fields only, in
// declaration order. Inside an answer the generic writer sets the same object
// under "accountSummary".
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "models/account_summary.h"

namespace tellsar::models {

Result<napi_value> account_summary_to_js(napi_env env, const AccountSummary& summary);

}  // namespace tellsar::models
