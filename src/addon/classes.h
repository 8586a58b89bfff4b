// Native objects behind the JavaScript classes, and their registrations.
#pragma once

#include <node_api.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "addon/events.h"
#include "napi/error.h"
#include "napi/registry.h"
#include "sdk/handler.h"
#include "ws/connection.h"

namespace tellsar::addon {

extern const napi::ClassTag kCoreSdkTag;
extern const napi::ClassTag kStockTag;
extern const napi::ClassTag kAccountingTag;
extern const napi::ClassTag kPelmoraRealtimeTag;

// Native object of Stock; `sdk_handler` is empty for objects made by JavaScript.
struct JsStock {
    sdk::HandlerShare sdk_handler;
};

// Native object of Accounting; `sdk_handler` is empty for objects made by JavaScript.
struct JsAccounting {
    sdk::HandlerShare sdk_handler;
};

struct JsCoreSDK {
    sdk::HandlerShare sdk_handler;
    std::shared_ptr<EventCallbacks> event_callbacks;
    napi_ref stock_ref = nullptr;
    napi_ref accounting_ref = nullptr;
    std::thread listener_starter;  // detached when replaced
    napi_env cleanup_env = nullptr;  // set while an environment clean-up hook is registered
};

// Ends the notification connection of a CoreSdk that goes away (finalizer or
// environment teardown): its listener stops and its socket closes.
// `env` is null inside the environment's own teardown.
void end_notifications(napi_env env, JsCoreSDK& sdk);

napi_value connect_websocket(napi_env env, napi_callback_info info);
template <ws::Slot S>
napi_value set_callback(napi_env env, napi_callback_info info);

// The receiver's native object and its first N arguments: the prologue of the
// CoreSdk members that are not on the method frame (the getters and the
// notification methods, which work on the object itself).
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

// `this` of a constructor call given a new `Native`; `failure` is the text
// when it cannot be attached.
template <class Native>
Result<napi_value> wrap_new(napi_env env, napi_callback_info info, const napi::ClassTag& tag,
                            const char* failure) {
    auto args = napi::get_args<0>(env, info);
    if (!args) return fail(std::move(args).error());
    auto* native = new Native{};
    napi_status s = napi::wrap_native(env, args->self, native, tag);
    if (s != napi_ok) {
        delete native;
        return fail(napi::status_error(s, failure));
    }
    return args->self;
}

// Objects made by JavaScript get a native object without login state; while
// the CoreSdk constructor creates one, it attaches its own instead.
template <class Native, const napi::ClassTag& Tag>
napi_value construct_unattached(napi_env env, napi_callback_info info) {
    if (napi::factory_flag()) return nullptr;
    return napi::guarded(env, [&] { return wrap_new<Native>(env, info, Tag, "Failed to initialize class `constructor`"); });
}

// Each adds its class's members or its exports to the module's tables
// (module.cpp calls them in the order the classes are defined).
void register_pelmora_realtime();
void register_stock();
void register_accounting();
void register_core_sdk();
void register_enum_exports();
void register_notification_load_values();

}  // namespace tellsar::addon
