// An object with no prototype, to hold values that no program sees: an
// assignment to one of its indices defines an own property, with nothing on
// a prototype chain (a program's setter, read-only index or proxy) to
// consult.
#pragma once

#include <node_api.h>

#include <optional>

namespace tellsar::napi {

// A new holder, made by a function compiled once per environment that names
// no global; nullopt while an exception is pending or when it cannot be made
// (nothing of its own left pending).
std::optional<napi_value> new_holder(napi_env env);

}  // namespace tellsar::napi
