// CoreSdk: owns the login state and hands out its one Stock and one Accounting.
#include <optional>
#include <string>

#include "addon/classes.h"
#include "addon/method_frame.h"
#include "log/log.h"
#include "models/account.h"
#include "napi/convert.h"
#include "sdk/login.h"
#include "sdk/market.h"

namespace tellsar::addon {

namespace {

// Creates a Stock or Accounting through its JavaScript constructor (which
// attaches nothing while the factory flag is set) and attaches `native`.
template <class Native>
Result<napi_value> make_child(napi_env env, const char* js_name, Native* native,
                              const napi::ClassTag& tag, napi_ref* ref) {
    // Ownership is taken at once, so an early return (no constructor found, construction or
    // wrapping failing) deletes `native` instead of leaking it.
    std::unique_ptr<Native> owned(native);
    const std::string name(js_name);
    auto ctor = napi::class_constructor(env, name);
    if (!ctor) return fail(std::move(ctor).error());
    napi_value object = nullptr;
    napi_status s;
    {
        // While this scope lives, the factory flag is set, so the Stock or Accounting constructor
        // returns without attaching a native object; the scope closes before `wrap_native`
        // attaches `native`.
        napi::FactoryScope factory;
        s = napi_new_instance(env, ctor.value(), 0, nullptr, &object);
    }
    if (s != napi_ok) return fail(napi::status_error(s, "Failed to construct class `" + name + "`"));
    s = napi::wrap_native(env, object, owned.get(), tag);
    if (s != napi_ok)
        return fail(napi::status_error(s, "Failed to wrap native object of class `" + name + "`"));
    owned.release();  // the object's finalizer owns it now
    // A count of 1 keeps the child alive as long as the CoreSdk holds the reference; if this
    // fails, the child already owns its native object, so only the reference is missing.
    s = napi_create_reference(env, object, 1, ref);
    if (s != napi_ok) return fail(napi::status_error(s, "Failed to ref napi reference"));
    return object;
}

// Notifications end before the handler share is dropped; Stock and Accounting hold their own
// shares, so the handler itself lives until they are collected as well.
void finalize_core_sdk(napi_env env, void* data, void*) {
    auto* sdk = static_cast<JsCoreSDK*>(data);
    end_notifications(env, *sdk);  // stops the listener and closes the socket
    sdk->sdk_handler.reset();
    sdk->event_callbacks.reset();
    // A std::thread that is still joinable when destroyed calls std::terminate, so it is detached
    // before the object is deleted.
    if (sdk->listener_starter.joinable()) sdk->listener_starter.detach();
    if (sdk->stock_ref) napi_delete_reference(env, sdk->stock_ref);
    if (sdk->accounting_ref) napi_delete_reference(env, sdk->accounting_ref);
    delete sdk;
}

// A CoreSdk made inside a factory scope gets nothing attached; otherwise a null or undefined first
// argument falls back to `sdk::kDefaultBaseUrl`.
napi_value construct(napi_env env, napi_callback_info info) {
    if (napi::factory_flag()) return nullptr;
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto base_url = napi::to_string_or_nullish(env, args->argv[0]);
        if (!base_url) return fail(std::move(base_url).error());

        log::setup();
        auto sdk = std::make_unique<JsCoreSDK>();
        // Stock and Accounting are given copies of this share, so a login on the CoreSdk is
        // visible to both.
        sdk->sdk_handler = std::make_shared<sdk::SharedHandler>(
            base_url->value_or(std::string(sdk::kDefaultBaseUrl)));
        sdk->event_callbacks = std::make_shared<EventCallbacks>();

        // On a failure below, the references made so far are dropped and the
        // objects they held are collected with their shares.
        auto drop_refs = [&] {
            if (sdk->stock_ref) napi_delete_reference(env, sdk->stock_ref);
            if (sdk->accounting_ref) napi_delete_reference(env, sdk->accounting_ref);
        };
        // `make_child` owns `stock` from here on, even when it fails, so no delete follows a
        // failure.
        auto* stock = new JsStock{sdk->sdk_handler};
        if (auto r = make_child(env, "Stock", stock, kStockTag, &sdk->stock_ref); !r) {
            drop_refs();
            return fail(std::move(r).error());
        }
        auto* accounting = new JsAccounting{sdk->sdk_handler};
        if (auto r = make_child(env, "Accounting", accounting, kAccountingTag, &sdk->accounting_ref);
            !r) {
            drop_refs();
            return fail(std::move(r).error());
        }

        // If tagging fails after a successful wrap, the wrap is removed so `finalize_core_sdk`
        // never runs on memory that the unique_ptr frees on return.
        napi_status s = napi_wrap(env, args->self, sdk.get(), finalize_core_sdk, nullptr, nullptr);
        if (s == napi_ok) s = napi_type_tag_object(env, args->self, &kCoreSdkTag.tag);
        if (s != napi_ok) {
            void* ignored = nullptr;
            napi_remove_wrap(env, args->self, &ignored);
            drop_refs();
            return fail(napi::status_error(s, "Failed to initialize class `constructor`"));
        }
        // Released only once wrap and tag have both succeeded; from now on `finalize_core_sdk`
        // deletes it.
        sdk.release();
        return args->self;
    });
}

// A count is held while the value is read and then released, so the reference's count returns to
// what it was; a null value means the object is gone and becomes an error.
Result<napi_value> reference_value(napi_env env, napi_ref ref) {
    if (napi_reference_ref(env, ref, nullptr) != napi_ok)
        return fail(napi::status_error(napi_generic_failure, "Failed to ref napi reference"));
    napi_value value = nullptr;
    napi_status s = napi_get_reference_value(env, ref, &value);
    napi_reference_unref(env, ref, nullptr);
    if (s != napi_ok || !value)
        return fail(napi::status_error(napi_generic_failure, "Failed to get reference value"));
    return value;
}

// One template serves both getters, picked by the member pointer, so each read returns the same
// Stock or Accounting object held by the CoreSdk.
template <napi_ref JsCoreSDK::*Ref>
napi_value child_getter(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto call = core_call<0>(env, info);
        if (!call) return fail(std::move(call).error());
        return reference_value(env, call->sdk->*Ref);
    });
}

using LoginArgs = ArgValues<arg::RequiredString, arg::RequiredString, arg::RequiredString, arg::OptionalString>;

// The three required strings and the optional fourth are passed to `perform_login` in argument
// order.
Result<std::vector<models::Account>> login(sdk::SharedHandler& shared, const LoginArgs& a) {
    return sdk::perform_login(shared, a.get<0>(), a.get<1>(), a.get<2>(), a.get<3>());
}

Result<sdk::TradingSchedule> get_market_time(sdk::SharedHandler& shared, const MethodArgs<arg::RequiredString>& a) {
    return sdk::get_market_time(shared, a.account.account, a.get<0>());
}

Result<sdk::RealtimeTokenOutput> get_realtime_token(sdk::SharedHandler& shared, const MethodArgs<>& a) {
    return sdk::get_realtime_token(shared, a.account.account);
}

// Whatever `register_api_auth` returns on success is dropped; the method reports only `true`,
// which `bool_to_js` turns into a JavaScript boolean.
Result<bool> register_api_auth(sdk::SharedHandler& shared, const MethodArgs<>& a) {
    if (auto done = sdk::register_api_auth(shared, a.account.account); !done) return fail(std::move(done).error());
    return true;
}

Result<napi_value> bool_to_js(napi_env env, bool value) { return napi::make_bool(env, value); }

constexpr auto kLogin = unguarded(login);
constexpr auto kGetMarketTime = unguarded(get_market_time);
constexpr auto kGetRealtimeToken = unguarded(get_realtime_token);
constexpr auto kRegisterApiAuth = unguarded(register_api_auth, bool_to_js);

template <const auto& M>
constexpr napi_callback core_method = method<JsCoreSDK, kCoreSdkTag, M>;

}  // namespace

// `unwrap_native` checks a receiver against this tag, so a CoreSdk member called on any other
// object fails instead of reading the wrong native type.
const napi::ClassTag kCoreSdkTag{{0x3c5b8e2f10a94d7bULL, 0x86e1d0c4b2a3f501ULL}, "JsCoreSDK"};

// Registered as native `JsCoreSDK` under the JavaScript name `CoreSdk`; `stock` and `accounting`
// are getters, not methods.
void register_core_sdk() {
    using napi::PropertyKind;
    napi::register_class(
        "JsCoreSDK", "CoreSdk",
        {
            {nullptr, PropertyKind::Constructor, construct},
            {"accounting", PropertyKind::Getter, child_getter<&JsCoreSDK::accounting_ref>},
            {"connectWebsocket", PropertyKind::Method, connect_websocket},
            {"getMarketTime", PropertyKind::Method, core_method<kGetMarketTime>},
            {"getRealtimeToken", PropertyKind::Method, core_method<kGetRealtimeToken>},
            {"login", PropertyKind::Method, core_method<kLogin>},
            {"registerApiAuth", PropertyKind::Method, core_method<kRegisterApiAuth>},
            {"setOnDisconnected", PropertyKind::Method, set_callback<ws::Slot::Disconnected>},
            {"setOnError", PropertyKind::Method, set_callback<ws::Slot::Error>},
            {"setOnFilled", PropertyKind::Method, set_callback<ws::Slot::Filled>},
            {"setOnOrder", PropertyKind::Method, set_callback<ws::Slot::Order>},
            {"stock", PropertyKind::Getter, child_getter<&JsCoreSDK::stock_ref>},
        });
}

}  // namespace tellsar::addon
