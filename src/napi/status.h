// Node-API status names: the `code` of every error the binding layer throws.
#pragma once

#include <node_api.h>

#include <string_view>

namespace tellsar::napi {

// "InvalidArg", "StringExpected", ...; statuses outside 1..22 are "Unknown".
std::string_view status_name(napi_status status);

}  // namespace tellsar::napi
