// Native objects behind the JavaScript classes, and their registrations.
#pragma once

#include <node_api.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "napi/registry.h"
#include "sdk/handler.h"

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

// The four callback slots of the notification path: order, filled, error,
// disconnected. Empty at creation.
struct EventCallbacks {
    std::mutex mutex;
    napi_threadsafe_function slots[4] = {nullptr, nullptr, nullptr, nullptr};
};

struct JsCoreSDK {
    sdk::HandlerShare sdk_handler;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<EventCallbacks> event_callbacks;
    napi_ref stock_ref = nullptr;
    JsStock* stock = nullptr;
    napi_ref accounting_ref = nullptr;
    JsAccounting* accounting = nullptr;
};

void register_pelmora_realtime_getters();
void register_pelmora_realtime_constructor();
void register_stock();
void register_accounting();
void register_core_sdk();
void register_enum_exports();

// The shared login state of a Stock or Accounting object, or "should have sdk_handler".
Result<sdk::HandlerShare> handler_of(const sdk::HandlerShare& share);

}  // namespace tellsar::addon
