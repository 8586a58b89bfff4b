// Shared shapes of the JavaScript methods.
#pragma once

#include <algorithm>
#include <string>

#include "addon/classes.h"
#include "addon/method_frame.h"
#include "models/account.h"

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

// Stock and Accounting methods not built yet run the method frame with the
// account alone and refuse once the guard has passed.
template <MethodName Name>
Result<bool> refuse_in_frame(sdk::SdkHandler&, const MethodArgs<>&) {
    return fail(refuse_unavailable(Name.text).error());
}
inline Result<napi_value> no_result(napi_env, bool) { return napi_value{nullptr}; }
template <MethodName Name>
inline constexpr auto kUnavailable = custom(refuse_in_frame<Name>, no_result);

template <class Native, const napi::ClassTag& Tag, MethodName Name>
napi_value child_unavailable(napi_env env, napi_callback_info info) {
    return method<Native, Tag, kUnavailable<Name>>(env, info);
}

}  // namespace tellsar::addon
