/*
 * Turns a binding Error into a JavaScript Error whose code is the status name, and throws it. If
 * the host already has an exception pending, nothing is thrown, so the first exception is the one
 * that reaches JavaScript.
 */
#include "napi/error.h"

namespace tellsar::napi {

Result<napi_value> make_error(napi_env env, const Error& error) {
    napi_value code = nullptr, message = nullptr, err = nullptr;
    napi_status s = napi_create_string_utf8(env, error.code.data(), error.code.size(), &code);
    if (s == napi_ok) s = napi_create_string_utf8(env, error.message.data(), error.message.size(), &message);
    if (s == napi_ok) s = napi_create_error(env, code, message, &err);
    // A failure in any of the three calls ends here with its status; the calls after it are
    // skipped.
    if (s != napi_ok) return fail(status_error(s, "Failed to create error"));
    return err;
}

void throw_error(napi_env env, const Error& error) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return;
    auto err = make_error(env, error);
    // Either making or throwing failed; napi_throw_error needs no prepared values.
    if (!err || napi_throw(env, err.value()) != napi_ok) {
        // Out of options: let the host raise its own error.
        napi_throw_error(env, nullptr, "Failed to throw error");
    }
}

void throw_out_of_memory(napi_env env) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return;
    napi_throw_error(env, "GenericFailure", "Out of memory");
}

}  // namespace tellsar::napi
