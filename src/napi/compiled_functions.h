// Functions compiled from source once per environment and kept until it is
// torn down: the fast writers' builders and helpers, found again by a key.
#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "napi/record_tape.h"

namespace tellsar::napi::tape {

struct EnvFunctions {
    napi_env env;
    std::unordered_map<const void*, napi_ref> refs;
};

// The functions of `env`, made on first use (nullptr when they cannot be).
EnvFunctions* functions_of(napi_env env);

// The function compiled from `source()` under `key`, compiled on first use.
template <class MakeSource>
std::optional<napi_value> function_for(napi_env env, const void* key, MakeSource&& source) {
    EnvFunctions* fns = functions_of(env);
    if (!fns) return std::nullopt;
    napi_value fn = nullptr;
    if (auto it = fns->refs.find(key); it != fns->refs.end()) {
        if (napi_get_reference_value(env, it->second, &fn) != napi_ok || !fn) return std::nullopt;
        return fn;
    }
    std::optional<std::string> text = source();
    if (!text) return std::nullopt;
    napi_value script = nullptr;
    napi_ref ref = nullptr;
    // The script names nothing but its own parameters and locals: running it
    // only makes the function. Should it fail all the same (no stack left),
    // its exception is not the caller's.
    if (napi_create_string_utf8(env, text->data(), text->size(), &script) != napi_ok ||
        napi_run_script(env, script, &fn) != napi_ok || napi_create_reference(env, fn, 1, &ref) != napi_ok) {
        clear_pending(env);
        return std::nullopt;
    }
    fns->refs.emplace(key, ref);
    return fn;
}

// The builder under `key` (compiled from source() on first use), or nullopt.
template <class MakeSource>
std::optional<napi_value> builder_for(napi_env env, const void* key, MakeSource&& source) {
    bool pending = false;
    // An exception from before the call is the caller's: leave it to the
    // ordinary writer, which fails on it as it always did.
    if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return std::nullopt;
    return function_for(env, key, std::forward<MakeSource>(source));
}

}  // namespace tellsar::napi::tape
