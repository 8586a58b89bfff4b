// The CoreSdk's four callback slots and their threadsafe functions.
#pragma once

#include <node_api.h>

#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "ws/listener.h"

namespace tellsar::addon {

// One registered function. `closed` turns true, under the slots' mutex, once
// the function is released by us or finalized by Node (a worker's teardown
// included); a closed function is never called or released again.
struct CallbackFn {
    napi_threadsafe_function fn = nullptr;
    bool closed = false;
};

// Slots in order: order, filled, error, disconnected; empty at creation.
// Shared by the CoreSdk and its listener threads; the last holder releases
// the functions.
class EventCallbacks final : public ws::EventSink {
public:
    EventCallbacks() : mutex_(std::make_shared<std::mutex>()) {}
    ~EventCallbacks() override;

    // Makes a threadsafe function of `js_fn` and puts it into `slot`,
    // releasing the one it replaces. On failure the slot keeps its function.
    Result<void> install(napi_env env, ws::Slot slot, napi_value js_fn);

    Result<void> deliver_notification(std::string text) override;
    void deliver_text(ws::Slot slot, std::string text) override;

    // A value that becomes the callback's second argument on the JavaScript thread.
    struct Payload {
        virtual ~Payload() = default;
        virtual Result<napi_value> to_js(napi_env env) = 0;
    };
    void deliver(ws::Slot slot, std::unique_ptr<Payload> payload);

private:
    std::shared_ptr<std::mutex> mutex_;  // shared with the functions' finalizers
    std::shared_ptr<CallbackFn> slots_[4];
};

}  // namespace tellsar::addon
