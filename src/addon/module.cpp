// Module entry: static registration at load, then napi_register_module_v1 per
// environment. The entry is defined by hand so that it is the only exported symbol.
#include <node_api.h>

#include "addon/callback_functions.h"
#include "addon/classes.h"
#include "http/agent.h"
#include "napi/js_stopped.h"

namespace {

// The environment of this thread (a worker's, or the main one).
thread_local napi_env thread_env = nullptr;

// True once this thread's environment can no longer run JavaScript: a
// transfer in progress must end now.
bool environment_stopping() { return tellsar::napi::js_stopped(thread_env); }

// What the module defines, in order: the classes (their order is the order of
// their exports), then the enum exports and the values made at load.
constexpr void (*kRegistrations[])() = {
    tellsar::addon::register_pelmora_realtime,
    tellsar::addon::register_stock,
    tellsar::addon::register_accounting,
    tellsar::addon::register_core_sdk,
    tellsar::addon::register_enum_exports,
    tellsar::addon::register_notification_load_values,
    tellsar::addon::register_callback_load_values,
};

// Runs once, when the dynamic loader loads the library.
const bool registered = [] {
    for (auto add : kRegistrations) add();
    return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) {
    thread_env = env;
    tellsar::http::set_abandon_check(environment_stopping);
    return tellsar::napi::register_module(env, exports);
}
