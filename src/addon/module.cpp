// Module entry: static registration at load, then napi_register_module_v1 per
// environment. The entry is defined by hand so that it is the only exported symbol.
#include <node_api.h>

#include "addon/classes.h"
#include "http/agent.h"

namespace {

// The environment of this thread (a worker's, or the main one).
thread_local napi_env thread_env = nullptr;

// True once this thread's environment can no longer run JavaScript:
// process.exit() or terminate() is stopping the worker and waits for it, so
// a transfer in progress must end now. Node-API refuses a call that would run
// JavaScript from then on; a pending exception is told apart first.
bool environment_stopping() {
    napi_env env = thread_env;
    bool pending = false;
    if (!env || napi_is_exception_pending(env, &pending) != napi_ok || pending) return false;
    napi_handle_scope scope = nullptr;
    if (napi_open_handle_scope(env, &scope) != napi_ok) return false;
    napi_value value = nullptr;
    napi_value coerced = nullptr;
    napi_status status = napi_get_boolean(env, true, &value);
    if (status == napi_ok) status = napi_coerce_to_bool(env, value, &coerced);
    napi_close_handle_scope(env, scope);
    return status == napi_pending_exception;
}

// What the module defines, in order: the classes (their order is the order of
// their exports), then the enum exports and the values made at load.
constexpr void (*kRegistrations[])() = {
    tellsar::addon::register_pelmora_realtime,
    tellsar::addon::register_stock,
    tellsar::addon::register_accounting,
    tellsar::addon::register_core_sdk,
    tellsar::addon::register_enum_exports,
    tellsar::addon::register_notification_load_values,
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
