// The quick inquiry and the balances as JavaScript values: balances as
// numbers first, then the present texts, in declaration order.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "models/balances.h"
#include "models/quick_inquiry.h"

namespace tellsar::models {

Result<napi_value> account_quick_inquiry_to_js(napi_env env, AccountQuickInquiryResponse record);
Result<napi_value> passbook_balances_to_js(napi_env env, std::vector<PassbookBalanceOutput> records);
Result<napi_value> zazevo_balance_to_js(napi_env env, ZaZevoBalanceResponse record);

}  // namespace tellsar::models
