#include "addon/events.h"

#include <new>
#include <string>
#include <variant>
#include <vector>

#include "models/notification.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/holder.h"
#include "napi/record_js.h"
#include "napi/status.h"

namespace tellsar::addon {

namespace {

constexpr const char* kResourceName = "tellsar_sdk::callback";

// Finalizer data and call context of one threadsafe function.
struct FnData {
    std::shared_ptr<SlotsShared> shared;
    std::shared_ptr<CallbackFn> fn;
    std::weak_ptr<EventCallbacks> owner;  // the waker's only
};

void finalize_fn(napi_env env, void* data, void*) {
    std::unique_ptr<FnData> d(static_cast<FnData*>(data));
    std::lock_guard lock(d->shared->mutex);
    d->fn->closed = true;
}

// Whether the function keeps the event loop alive. Call on the JavaScript
// thread, under the slots' mutex.
void keep_loop(napi_env env, CallbackFn& held, bool keep) {
    if (held.closed) return;
    if (keep) napi_ref_threadsafe_function(env, held.fn);
    else napi_unref_threadsafe_function(env, held.fn);
}

// Calls the function with one value (or the failure to make it); a throw
// becomes the process's uncaught exception.
void call_with(napi_env env, napi_value js_fn, napi_value undefined, Result<napi_value> value) {
    napi_value result = nullptr;
    napi_status s;
    if (value) {
        napi_value null = nullptr;
        napi_get_null(env, &null);
        napi_value argv[2] = {null, value.value()};
        s = napi_call_function(env, undefined, js_fn, 2, argv, &result);
    } else {
        auto err = napi::make_error(env, value.error());
        if (!err) return;
        napi_value argv[1] = {err.value()};
        s = napi_call_function(env, undefined, js_fn, 1, argv, &result);
    }
    if (s == napi_ok) return;
    napi_value exception = nullptr;
    if (s == napi_pending_exception && napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
        napi_fatal_exception(env, exception);
        return;
    }
    auto err = napi::make_error(env, napi::status_error(s, "Call JavaScript callback failed in threadsafe function"));
    if (err) napi_fatal_exception(env, err.value());
}

// Runs on the JavaScript thread for each queued call: hands every value
// gathered so far to the function, in arrival order. With no environment or
// function (the function is being finalized) there is nothing to do: the
// values go with the slot.
void call_js(napi_env env, napi_value js_fn, void* context, void*) {
    if (!env || !js_fn) return;
    auto* d = static_cast<FnData*>(context);
    std::vector<std::unique_ptr<EventPayload>> batch;
    {
        std::lock_guard lock(d->shared->mutex);
        batch.swap(d->fn->pending);
        d->fn->call_queued = false;
        // A call queued before its connection's end kept the loop alive
        // until now; running, it needs that no longer.
        if (!d->shared->held) keep_loop(env, *d->fn, false);
    }
    napi_value undefined = nullptr;
    napi_get_undefined(env, &undefined);
    for (const auto& payload : batch) {
        // A run of values costs one conversion, not one each. Each value is
        // converted once: those the conversion made are handed over, the one
        // it failed at gets its failure as a lone value would, and the rest
        // are converted value by value. A failed allocation must not end the
        // process: a value that cannot be made is handed over as the error
        // "Out of memory".
        const size_t n = payload->size();
        PayloadValues values;
        try {
            if (n > 1) values = payload->all_to_js(env);
        } catch (const std::bad_alloc&) {
            values = PayloadValues{};
        }
        for (size_t i = 0; i < n; ++i) {
            napi_handle_scope scope = nullptr;
            if (napi_open_handle_scope(env, &scope) != napi_ok) return;
            napi_value value = nullptr;
            try {
                const auto at = static_cast<uint32_t>(i);
                if (i < values.done && napi_get_element(env, values.array, at, &value) == napi_ok) {
                    call_with(env, js_fn, undefined, value);
                } else if (i == values.done && values.failure) {
                    // Pending again, it is thrown as it stands, as for a lone value.
                    if (values.thrown) napi_throw(env, values.thrown);
                    call_with(env, js_fn, undefined, fail(*values.failure));
                } else {
                    call_with(env, js_fn, undefined, payload->to_js(env, i));
                }
            } catch (const std::bad_alloc&) {
                call_with(env, js_fn, undefined, fail(Error{"Out of memory"}));
            }
            napi_close_handle_scope(env, scope);
        }
    }
}

struct TextPayload final : EventPayload {
    explicit TextPayload(std::string t) : text(std::move(t)) {}
    size_t size() const override { return 1; }
    Result<napi_value> to_js(napi_env env, size_t) override { return napi::make_string(env, text); }
    std::string text;
};

// Records of one type from one burst, in arrival order.
template <class Record>
struct RecordRun final : EventPayload {
    size_t size() const override { return records.size(); }
    Result<napi_value> to_js(napi_env env, size_t i) override { return napi::to_js(env, records[i]); }
    PayloadValues all_to_js(napi_env env) override {
        // The run's values go to a holder with no prototype: nothing of the
        // program's on Array.prototype's chain (a setter, a read-only index,
        // a proxy), there before the run or added while it converts, can see,
        // take, replace or refuse them, as values converted alone never meet
        // it. Its first `done` indices are then its own.
        auto holder = napi::new_holder(env);
        if (!holder) return {};
        PayloadValues out;
        napi::ListCut cut;
        try {
            auto array = napi::to_js(env, records, &cut, *holder);
            if (array) return PayloadValues{array.value(), records.size(), std::nullopt, nullptr};
            out.failure = std::move(array).error();
        } catch (const std::bad_alloc&) {
            out.failure = Error{"Out of memory"};
        }
        bool pending = false;
        if (napi_is_exception_pending(env, &pending) == napi_ok && pending)
            napi_get_and_clear_last_exception(env, &out.thrown);
        // Failed before any record was written: each is converted alone.
        if (!cut.array && !out.thrown) return PayloadValues{};
        out.array = cut.array;
        out.done = cut.done;
        return out;
    }
    std::vector<Record> records;
};

// Call under the slots' mutex.
void call_soon(CallbackFn& held) {
    if (!held.call_queued)
        held.call_queued = napi_call_threadsafe_function(held.fn, nullptr, napi_tsfn_nonblocking) == napi_ok;
}

// The burst's records of one type, moved into a run of their own sized once
// (never moved again by a run's growth), for `held` unless it is gone. Call
// under the slots' mutex.
template <class Record>
void hand_over(CallbackFn* held, std::vector<models::NotificationEvent>& events) {
    if (!held || held->closed) return;
    size_t count = 0;
    for (const auto& event : events) count += std::holds_alternative<Record>(event.record);
    if (count == 0) return;
    auto run = std::make_unique<RecordRun<Record>>();
    run->records.reserve(count);
    for (auto& event : events)
        if (auto* record = std::get_if<Record>(&event.record)) run->records.push_back(std::move(*record));
    held->pending.push_back(std::move(run));
    call_soon(*held);
}

// The waker's call, on the JavaScript thread: a listener has stopped.
void wake(napi_env env, napi_value, void* context, void*) {
    if (!env) return;
    auto* d = static_cast<FnData*>(context);
    {
        std::lock_guard lock(d->shared->mutex);
        d->fn->call_queued = false;
    }
    if (auto owner = d->owner.lock()) owner->let_go_if_ended(env);
}

// Call under the slots' mutex.
void release(CallbackFn& held) {
    if (held.closed) return;
    held.closed = true;
    napi_release_threadsafe_function(held.fn, napi_tsfn_release);
}

// A threadsafe function that `call` runs with `js_fn` (none for the waker),
// `data` its context; it keeps the event loop alive only while the slots
// are held.
Result<std::shared_ptr<CallbackFn>> make_fn(napi_env env, napi_value js_fn, napi_threadsafe_function_call_js call,
                                            FnData data) {
    auto fn = std::make_shared<CallbackFn>();
    data.fn = fn;
    auto owned = std::make_unique<FnData>(std::move(data));
    napi_value name = nullptr;
    napi_status s = napi_create_string_utf8(env, kResourceName, NAPI_AUTO_LENGTH, &name);
    // No queue limit: the listener never waits, and nothing is dropped while
    // a synchronous method keeps the JavaScript thread busy.
    if (s == napi_ok)
        s = napi_create_threadsafe_function(env, js_fn, nullptr, name, 0, 1, owned.get(), finalize_fn, owned.get(),
                                            call, &fn->fn);
    if (s != napi_ok) return fail(Error{std::string(napi::status_name(s))});
    const bool held = owned->shared->held;
    owned.release();  // the finalizer owns it now
    // No other thread has it yet.
    if (!held) napi_unref_threadsafe_function(env, fn->fn);
    return fn;
}

}  // namespace

EventCallbacks::~EventCallbacks() {
    std::lock_guard lock(shared_->mutex);
    for (auto& slot : slots_)
        if (slot) release(*slot);
    if (waker_) release(*waker_);
}

Result<void> EventCallbacks::install(napi_env env, ws::Slot slot, napi_value js_fn) {
    auto fn = make_fn(env, js_fn, call_js, {shared_, nullptr, {}});
    if (!fn) return fail(std::move(fn).error());
    std::lock_guard lock(shared_->mutex);
    auto& held = slots_[static_cast<size_t>(slot)];
    if (held) release(*held);
    held = std::move(fn).value();
    return {};
}

Result<void> EventCallbacks::hold(napi_env env, napi_value self, std::shared_ptr<ws::ConnectionLife> life) {
    if (!waker_) {
        auto fn = make_fn(env, nullptr, wake, {shared_, nullptr, weak_from_this()});
        if (!fn) return fail(std::move(fn).error());
        std::lock_guard lock(shared_->mutex);
        waker_ = std::move(fn).value();
    }
    if (!self_) {
        if (napi_status s = napi_create_reference(env, self, 1, &self_); s != napi_ok)
            return fail(Error{std::string(napi::status_name(s))});
    }
    holding_ = std::move(life);
    if (!shared_->held) {
        std::lock_guard lock(shared_->mutex);
        shared_->held = true;
        for (auto& slot : slots_)
            if (slot) keep_loop(env, *slot, true);
        keep_loop(env, *waker_, true);
    }
    // Its listener may have stopped before the waker was there to tell.
    let_go_if_ended(env);
    return {};
}

void EventCallbacks::let_go(napi_env env) {
    holding_.reset();
    if (self_) {
        napi_delete_reference(env, self_);
        self_ = nullptr;
    }
    if (!shared_->held) return;
    std::lock_guard lock(shared_->mutex);
    shared_->held = false;
    // A function with a call queued lets go once that call runs.
    for (auto& slot : slots_)
        if (slot && !slot->call_queued) keep_loop(env, *slot, false);
    if (waker_) keep_loop(env, *waker_, false);
}

void EventCallbacks::let_go_if_ended(napi_env env) {
    if (holding_ && holding_->get() != ws::Life::Open) let_go(env);
}

void EventCallbacks::listener_stopped() {
    std::lock_guard lock(shared_->mutex);
    if (waker_ && !waker_->closed) call_soon(*waker_);
}

void EventCallbacks::deliver_text(ws::Slot slot, std::string text) {
    std::lock_guard lock(shared_->mutex);
    const auto& held = slots_[static_cast<size_t>(slot)];
    if (!held || held->closed) return;
    held->pending.push_back(std::make_unique<TextPayload>(std::move(text)));
    call_soon(*held);
}

// One lock and at most one queued call per callback for the whole burst.
void EventCallbacks::deliver_events(std::vector<models::NotificationEvent>& events) {
    std::lock_guard lock(shared_->mutex);
    hand_over<models::AckObject>(slots_[static_cast<size_t>(ws::Slot::Order)].get(), events);
    hand_over<models::MatObject>(slots_[static_cast<size_t>(ws::Slot::Filled)].get(), events);
    events.clear();
}

}  // namespace tellsar::addon
