// Shared helpers of the model reader tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/record.h"

namespace tellsar::models::testing {

inline constexpr std::string_view kPrefix = "Failed to read JSON: ";

// A broker answer read as the methods read it (positions of the bytes looked at).
template <class T>
Result<T> read_answer(std::string_view body) {
    return json::read_body<T>(body, json::Positions::LookedAt);
}

// The reader's message of a failed body read: the prefix and the position
// are checked here, the message is returned.
template <class T>
std::string read_failure_message(const Result<T>& r) {
    if (r.ok()) {
        ADD_FAILURE() << "read succeeded";
        return {};
    }
    const std::string& text = r.error().message;
    EXPECT_EQ(r.error().code, "GenericFailure");
    EXPECT_EQ(text.rfind(kPrefix, 0), 0u) << text;
    auto at = text.rfind(" at line ");
    EXPECT_NE(at, std::string::npos) << text;
    if (at == std::string::npos || at < kPrefix.size()) return text;
    return text.substr(kPrefix.size(), at - kPrefix.size());
}

// n JSON strings "v0", "v1", ... separated by commas: the values of an array form.
inline std::string texts(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
    return out;
}

}  // namespace tellsar::models::testing
