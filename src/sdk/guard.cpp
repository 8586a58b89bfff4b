/*
 * Refuses an account call before login, or for an account not recorded as signed; the login check
 * runs first.
 */
#include "sdk/guard.h"

#include "sdk/error.h"

namespace tellsar::sdk {

Result<void> check_login_and_agreement(const SdkHandler& handler, std::string_view account) {
    if (handler.client.token.empty()) return fail("Not Login Error");
    const auto it = handler.agreements.find(account);
    // An unknown account and an account recorded as unsigned both fail.
    if (it != handler.agreements.end() && it->second) return {};
    return fail(SdkError::of(SdkError::Kind::AgreementNotSignedError).to_error());
}

}  // namespace tellsar::sdk
