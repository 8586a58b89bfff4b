// The program's callback functions, held by their CoreSdk object itself.
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "ws/listener.h"

namespace tellsar::addon {

void register_callback_load_values();

// Makes `fn` the function of `slot` of the CoreSdk object `self`, held by
// that object (a map made at load, weak on its keys): a callback whose
// closure refers to its CoreSdk then makes no cycle the collector cannot
// see, as a native strong reference would. Returns a weak reference to
// `fn`, good for as long as the object is. A value that is not a function
// is refused ("InvalidArg", as the host refuses it).
Result<napi_ref> keep_callback(napi_env env, napi_value self, ws::Slot slot, napi_value fn);

}  // namespace tellsar::addon
