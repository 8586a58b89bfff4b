/*
 * Converts accounts to and from JavaScript through the generic record converters of
 * napi/record_js.h.
 */
#include "models/account_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<Account> account_from_js(napi_env env, napi_value value) {
    return napi::from_js<Account>(env, value);
}

Result<napi_value> accounts_to_js(napi_env env, std::vector<Account> accounts) {
    return napi::to_js(env, accounts);
}

}  // namespace tellsar::models
