// Shared shapes of the JavaScript methods.
#pragma once

#include <algorithm>
#include <string>

#include "addon/classes.h"
#include "models/account_js.h"
#include "sdk/guard.h"

namespace tellsar::addon {

template <size_t N>
struct MethodName {
    constexpr MethodName(const char (&s)[N]) { std::copy_n(s, N, text); }
    char text[N];
};

// The receiver's native object and its first N arguments.
template <size_t N>
struct CoreCall {
    JsCoreSDK* sdk;
    napi::CallArgs<N> args;
};

template <size_t N>
Result<CoreCall<N>> core_call(napi_env env, napi_callback_info info) {
    auto args = napi::get_args<N>(env, info);
    if (!args) return fail(std::move(args).error());
    auto sdk = napi::unwrap_native<JsCoreSDK>(env, args->self, kCoreSdkTag);
    if (!sdk) return fail(std::move(sdk).error());
    return CoreCall<N>{sdk.value(), args.value()};
}

// Methods whose operations this build does not carry yet: they unwrap their
// receiver and read the account like every method (Stock and Accounting also
// pass the login guard), and then refuse.
Result<napi_value> refuse_unavailable(const std::string& name);

template <MethodName Name>
napi_value core_sdk_unavailable(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto call = core_call<0>(env, info);
        if (!call) return fail(std::move(call).error());
        return refuse_unavailable(Name.text);
    });
}

template <class Native, const napi::ClassTag& Tag, MethodName Name>
napi_value child_unavailable(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto native = napi::unwrap_native<Native>(env, args->self, Tag);
        if (!native) return fail(std::move(native).error());
        auto account = models::account_from_js(env, args->argv[0]);
        if (!account) return fail(std::move(account).error());
        auto handler = handler_of(native.value()->sdk_handler);
        if (!handler) return fail(std::move(handler).error());
        std::lock_guard lock(handler.value()->mutex);
        if (auto ok = sdk::check_login_and_agreement(handler.value()->state, account->account); !ok)
            return fail(std::move(ok).error());
        return refuse_unavailable(Name.text);
    });
}

}  // namespace tellsar::addon
