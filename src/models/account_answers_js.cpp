/*
 * Converts the quick inquiry, the passbook balance list and the ZaZevo balance answer to
 * JavaScript values, each taken by value and passed to the generic record or list converter.
 */
#include "models/account_answers_js.h"

#include "models/record_list_js.h"
#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> account_quick_inquiry_to_js(napi_env env, AccountQuickInquiryResponse record) {
    return napi::to_js(env, record);
}

Result<napi_value> passbook_balances_to_js(napi_env env, std::vector<PassbookBalanceOutput> records) {
    return record_list_to_js(env, records);
}

Result<napi_value> zazevo_balance_to_js(napi_env env, ZaZevoBalanceResponse record) {
    return napi::to_js(env, record);
}

}  // namespace tellsar::models
