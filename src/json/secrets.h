// The keys whose values no log shows: under any of them, at any depth, in
// every text logged; a record field under one of them is also hidden at its
// place in the array form of an answer.
#pragma once

#include <string_view>

namespace tellsar::json {

inline constexpr std::string_view kSecretKeys[] = {"pin",        "token", "authToken", "realtimeToken",
                                                   "nationalId", "ca",    "pkcs7"};

constexpr bool is_secret_key(std::string_view key) {
    for (std::string_view k : kSecretKeys)
        if (k == key) return true;
    return false;
}

}  // namespace tellsar::json
