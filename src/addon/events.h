// The CoreSdk's four callback slots and their threadsafe functions.
#pragma once

#include <node_api.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "ws/listener.h"

namespace tellsar::addon {

// What one conversion of a payload's values gave: the first `done` values,
// at those indices of `array` (their holder). When it failed at value `done`, `failure` says how; an
// exception the program's code threw there is held in `thrown` (no longer
// pending). The values after it are to be converted alone.
struct PayloadValues {
    napi_value array = nullptr;
    size_t done = 0;
    std::optional<Error> failure;
    napi_value thrown = nullptr;
};

// Values that become a callback's second argument on the JavaScript thread,
// one call each, in order.
struct EventPayload {
    virtual ~EventPayload() = default;
    virtual size_t size() const = 0;
    virtual Result<napi_value> to_js(napi_env env, size_t i) = 0;
    // The values made in one conversion; none when the type has no such
    // road, and each value is then converted alone.
    virtual PayloadValues all_to_js(napi_env) { return {}; }
};

// What the slots' functions share with their finalizers and calls.
// `held` is touched on the JavaScript thread only.
struct SlotsShared {
    std::mutex mutex;
    bool held = false;  // an open connection keeps the event loop alive
};

// One registered function, guarded by the slots' mutex. `closed` turns true
// once the function is released by us or finalized by Node (a worker's
// teardown included); a closed function is never called or released again.
// Values wait in `pending`; one queued call hands all that have gathered to
// the function, so a burst costs the JavaScript thread one wake-up, not one
// per value.
struct CallbackFn {
    napi_threadsafe_function fn = nullptr;
    bool closed = false;
    bool call_queued = false;
    std::vector<std::unique_ptr<EventPayload>> pending;
};

// Slots in order: order, filled, error, disconnected; empty at creation.
// Shared by the CoreSdk and its listener threads; the last holder releases
// the functions.
//
// An open connection holds its CoreSdk as a socket holds its handle: the
// object cannot be collected and the event loop stays alive. Once its end is
// reported nothing of it holds the process any more (a registered function
// alone does not).
class EventCallbacks final : public ws::EventSink, public std::enable_shared_from_this<EventCallbacks> {
public:
    EventCallbacks() : shared_(std::make_shared<SlotsShared>()) {}
    ~EventCallbacks() override;

    // Makes a threadsafe function of `js_fn` and puts it into `slot`,
    // releasing the one it replaces. On failure the slot keeps its function.
    Result<void> install(napi_env env, ws::Slot slot, napi_value js_fn);

    // On the JavaScript thread, once `life`'s connection is open: it becomes
    // the one that holds `self` (the CoreSdk) until its listener stops.
    Result<void> hold(napi_env env, napi_value self, std::shared_ptr<ws::ConnectionLife> life);
    // On the JavaScript thread: the hold ends (also when the CoreSdk goes).
    void let_go(napi_env env);
    // On the JavaScript thread: lets go once the holding connection has ended.
    void let_go_if_ended(napi_env env);

    void deliver_events(std::vector<models::NotificationEvent>& events) override;
    void deliver_text(ws::Slot slot, std::string text) override;
    void listener_stopped() override;

private:
    std::shared_ptr<SlotsShared> shared_;  // shared with the functions' finalizers
    std::shared_ptr<CallbackFn> slots_[4];
    // Wakes the JavaScript thread when a listener stops; no function of the
    // program's. Made with the first hold.
    std::shared_ptr<CallbackFn> waker_;
    // JavaScript thread only.
    napi_ref self_ = nullptr;                      // strong while held
    std::shared_ptr<ws::ConnectionLife> holding_;  // the connection that holds it
};

}  // namespace tellsar::addon
