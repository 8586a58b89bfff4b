// Whether an environment can still run JavaScript.
#pragma once

#include <node_api.h>

namespace tellsar::napi {

// True once `env` can no longer run JavaScript: process.exit() or
// terminate() is stopping it. Node-API refuses a call that would run
// JavaScript from then on; false while an exception is pending, which is
// told apart first.
bool js_stopped(napi_env env);

}  // namespace tellsar::napi
