// Accounts across the JavaScript boundary.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "models/account.h"

namespace tellsar::models {

// Every account method's first argument. Errors keep their Node-API status.
Result<Account> account_from_js(napi_env env, napi_value value);
// The array that login returns; the list is taken over.
Result<napi_value> accounts_to_js(napi_env env, std::vector<Account> accounts);

}  // namespace tellsar::models
