/*
 * Names a Node-API status for the code of the errors the binding layer throws.
 */
#include "napi/status.h"

namespace tellsar::napi {

std::string_view status_name(napi_status status) {
    static constexpr std::string_view kNames[] = {
        "Ok",
        "InvalidArg",
        "ObjectExpected",
        "StringExpected",
        "NameExpected",
        "FunctionExpected",
        "NumberExpected",
        "BooleanExpected",
        "ArrayExpected",
        "GenericFailure",
        "PendingException",
        "Cancelled",
        "EscapeCalledTwice",
        "HandleScopeMismatch",
        "CallbackScopeMismatch",
        "QueueFull",
        "Closing",
        "BigintExpected",
        "DateExpected",
        "ArrayBufferExpected",
        "DetachableArraybufferExpected",
        "WouldDeadlock",
        "NoExternalBuffersAllowed",
    };
    int s = static_cast<int>(status);
    // The status's numeric value indexes the table directly, so the table's order must follow the
    // napi_status enum; any value outside 1 to 22 gives "Unknown".
    if (s >= 1 && s <= 22) return kNames[s];
    return "Unknown";
}

}  // namespace tellsar::napi
