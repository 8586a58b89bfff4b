// Binding-layer errors: a Node-API status (carried as its name in `code`) and a
// message; and the one place where an error becomes a JavaScript exception.
#pragma once

#include <node_api.h>

#include <new>
#include <string>

#include "common/result.h"
#include "napi/status.h"

namespace tellsar::napi {

inline Error status_error(napi_status status, std::string message) {
    return Error{std::move(message), std::string(status_name(status))};
}

// Runs a Node-API call that makes one value: `make(args..., &value)`. A failed
// status becomes an error saying `failure`.
template <class Make, class... Args>
Result<napi_value> made(const char* failure, Make make, Args... args) {
    napi_value value = nullptr;
    napi_status s = make(args..., &value);
    if (s != napi_ok) return fail(status_error(s, failure));
    return value;
}

// A new JavaScript Error with `code` and `message`, not thrown.
Result<napi_value> make_error(napi_env env, const Error& error);

// Throws `error` as a JavaScript Error with `code` and `message`. A JavaScript
// exception that is already pending wins and is left as it is.
void throw_error(napi_env env, const Error& error);

// Throws the GenericFailure "Out of memory", unless an exception is pending.
// Makes no allocation of its own.
void throw_out_of_memory(napi_env env);

// Runs a callback body that yields Result<napi_value>; on failure throws and
// returns nullptr (JavaScript sees undefined plus the exception). A failed
// allocation anywhere in the body unwinds to here, releasing what the body
// holds (the login state's lock among them), and is thrown as "Out of memory":
// it must not end the process.
template <class F>
napi_value guarded(napi_env env, F&& body) {
    try {
        Result<napi_value> r = body();
        if (r.ok()) return r.value();
        throw_error(env, r.error());
    } catch (const std::bad_alloc&) {
        throw_out_of_memory(env);
    }
    return nullptr;
}

}  // namespace tellsar::napi
