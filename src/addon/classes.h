// Native objects behind the JavaScript classes, and their registrations.
#pragma once

#include <node_api.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "addon/events.h"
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
    JsStock* stock = nullptr;
    napi_ref accounting_ref = nullptr;
    JsAccounting* accounting = nullptr;
    std::unique_ptr<ws::WebSocketConnection> ws_connection;  // the last successful connectWebsocket's
    std::thread listener_starter;                            // detached when replaced
    napi_env cleanup_env = nullptr;  // set while an environment clean-up hook is registered
};

// Ends the notification connection of a CoreSdk that goes away (finalizer or
// environment teardown): its listener stops and its socket closes.
// `env` is null inside the environment's own teardown.
void end_notifications(napi_env env, JsCoreSDK& sdk);

napi_value connect_websocket(napi_env env, napi_callback_info info);
template <ws::Slot S>
napi_value set_callback(napi_env env, napi_callback_info info);

void register_pelmora_realtime_getters();
void register_pelmora_realtime_constructor();
void register_stock();
void register_accounting();
void register_core_sdk();
void register_enum_exports();
void register_notification_load_values();

// The shared login state of a Stock or Accounting object, or "should have sdk_handler".
Result<sdk::HandlerShare> handler_of(const sdk::HandlerShare& share);

}  // namespace tellsar::addon
