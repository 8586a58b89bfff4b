/*
 * Probes for termination with a call that runs no JavaScript. Once the environment is stopping,
 * Node-API answers such calls with napi_pending_exception, although none was pending before.
 */
#include "napi/js_stopped.h"

namespace tellsar::napi {

bool js_stopped(napi_env env) {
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

}  // namespace tellsar::napi
