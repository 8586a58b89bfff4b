#include "napi/error.h"

namespace tellsar::napi {

void throw_error(napi_env env, const Error& error) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return;
    napi_value code = nullptr, message = nullptr, err = nullptr;
    if (napi_create_string_utf8(env, error.code.data(), error.code.size(), &code) != napi_ok ||
        napi_create_string_utf8(env, error.message.data(), error.message.size(), &message) != napi_ok ||
        napi_create_error(env, code, message, &err) != napi_ok || napi_throw(env, err) != napi_ok) {
        // Out of options: let the host raise its own error.
        napi_throw_error(env, nullptr, "Failed to throw error");
    }
}

}  // namespace tellsar::napi
