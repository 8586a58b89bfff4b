// The check every account method runs before it sends anything.
#pragma once

#include <string_view>

#include "common/result.h"
#include "sdk/handler.h"

namespace tellsar::sdk {

// "Not Login Error" while no token is stored; "A00007: agreement not signed"
// unless the account (exact, case-sensitive) is recorded as signed.
Result<void> check_login_and_agreement(const SdkHandler& handler, std::string_view account);

}  // namespace tellsar::sdk
