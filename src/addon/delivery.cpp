// The JavaScript thread's side of the notification queue: values made and
// handed to the callbacks in arrival order, within the slice of each turn of
// the event loop.
#include <algorithm>
#include <chrono>
#include <new>
#include <string>

#include "addon/events.h"
#include "napi/error.h"
#include "napi/js_stopped.h"
#include "napi/status.h"
#include "ws/settings.h"

namespace tellsar::addon {

namespace {

using Clock = DeliveryClock;

// Calls the function with one value (or the failure to make it); a throw
// becomes the process's uncaught exception. Stopped once the environment can
// run no more JavaScript.
CallOutcome call_with(napi_env env, napi_value js_fn, napi_value undefined, Result<napi_value> value) {
    napi_value result = nullptr;
    napi_status s;
    if (value) {
        napi_value null = nullptr;
        napi_get_null(env, &null);
        napi_value argv[2] = {null, value.value()};
        s = napi_call_function(env, undefined, js_fn, 2, argv, &result);
    } else {
        auto err = napi::make_error(env, value.error());
        if (!err) return napi::js_stopped(env) ? CallOutcome::Stopped : CallOutcome::Done;
        napi_value argv[1] = {err.value()};
        s = napi_call_function(env, undefined, js_fn, 1, argv, &result);
    }
    if (s == napi_ok) return CallOutcome::Done;
    napi_value exception = nullptr;
    bool pending = false;
    if (s == napi_pending_exception && napi_is_exception_pending(env, &pending) == napi_ok && pending &&
        napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
        napi_fatal_exception(env, exception);
    } else if (s != napi_pending_exception) {
        auto err = napi::make_error(env, napi::status_error(s, "Call JavaScript callback failed in threadsafe function"));
        if (err) napi_fatal_exception(env, err.value());
    }
    return napi::js_stopped(env) ? CallOutcome::Stopped : CallOutcome::Done;
}

// The function of `ref` now, or null when it is gone.
napi_value function_of(napi_env env, napi_ref ref) {
    napi_value fn = nullptr;
    if (!ref || napi_get_reference_value(env, ref, &fn) != napi_ok) return nullptr;
    return fn;
}

// A replaced connection's notifications are still the program's; its end is
// not, since the connection that replaced it carries on.
bool ends_replaced(const Delivery& d, uint64_t current) {
    return d.connection != current &&
           (d.kind == Delivery::Kind::End || d.slot == ws::Slot::Error || d.slot == ws::Slot::Disconnected);
}

}  // namespace

Delivered EventCallbacks::deliver_until(napi_env env, Clock::time_point until) {
    if (delivering_) return Delivered::OutOfTime;  // never nested: a callback cannot run the loop
    delivering_ = true;
    Delivered outcome = Delivered::OutOfTime;
    for (;;) {
        if (in_hand_.empty()) {
            std::lock_guard lock(shared_->mutex);
            if (shared_->queue.empty() || shared_->stopped) {
                shared_->wake_pending = false;
                outcome = Delivered::All;
                break;
            }
            in_hand_.swap(shared_->queue);
        }
        Delivery& d = in_hand_.front();
        // Only this thread changes which connection counts.
        if (ends_replaced(d, shared_->current)) {
            in_hand_.pop_front();
            continue;
        }
        if (d.kind == Delivery::Kind::End) {
            in_hand_.pop_front();
            let_go(env);
            continue;
        }
        const size_t left = d.payload->size() - d.next;
        const size_t from = d.next;
        const auto started = Clock::now();
        const auto room = std::max<int64_t>(1, (until - started) / per_value_);
        const size_t count = std::min({left, static_cast<size_t>(room), ws::kDeliveryPiece});
        if (hand_over(env, d, count, until) == CallOutcome::Stopped) {
            stop(env);
            outcome = Delivered::Stopped;
            break;
        }
        const size_t handed = d.next - from;
        if (d.next == d.payload->size()) in_hand_.pop_front();
        const auto now = Clock::now();
        per_value_ = (per_value_ + (now - started) / std::max<size_t>(handed, 1)) / 2 + std::chrono::nanoseconds(1);
        if (now >= until) break;
    }
    delivering_ = false;
    return outcome;
}

// Values [d.next, d.next + count) of `d` made and handed over, one call each:
// those one conversion made, the one it failed at with its failure as a lone
// value would get it, the rest made one by one. A failed allocation must not
// end the process: a value that cannot be made goes over as the error "Out
// of memory". Once `until` has passed after a call, the rest waits for a
// later turn: a callback that turns slow holds the loop for one call, not for
// the piece. What was made for it waits too, so that each record is made
// once, as a program that watches its fields being set sees.
CallOutcome EventCallbacks::hand_over(napi_env env, Delivery& d, size_t count, Clock::time_point until) {
    napi_handle_scope outer = nullptr;
    if (napi_open_handle_scope(env, &outer) != napi_ok) return CallOutcome::Stopped;
    napi_value undefined = nullptr;
    napi_get_undefined(env, &undefined);
    const auto slot = static_cast<size_t>(d.slot);
    PayloadValues values;
    size_t base = d.next;  // the payload index of the piece's first value
    if (made_.array) {
        base = made_.base;
        count = made_.count;
        napi_get_reference_value(env, made_.array, &values.array);
        if (made_.thrown) napi_get_reference_value(env, made_.thrown, &values.thrown);
        values.done = made_.done;
        values.failure = made_.failure;
        forget_made(env);
        if (!values.array) values = PayloadValues{};  // each is then made alone
    } else {
        try {
            if (count > 1) values = d.payload->to_js(env, d.next, count);
        } catch (const std::bad_alloc&) {
            values = PayloadValues{};
        }
    }
    CallOutcome called = CallOutcome::Done;
    for (size_t k = d.next - base; k < count && called == CallOutcome::Done; ++k) {
        const size_t i = d.next++;
        napi_handle_scope scope = nullptr;
        if (napi_open_handle_scope(env, &scope) != napi_ok) {
            called = CallOutcome::Stopped;
            break;
        }
        // The function of the moment: a callback may have replaced it.
        napi_value js_fn = function_of(env, fns_[slot]);
        napi_value value = nullptr;
        try {
            if (!js_fn) {
                // Gone with its CoreSdk: nothing to hand it to.
            } else if (k < values.done &&
                       napi_get_element(env, values.array, static_cast<uint32_t>(k), &value) == napi_ok) {
                called = call_with(env, js_fn, undefined, value);
            } else if (k == values.done && values.failure) {
                // Pending again, it is thrown as it stands, as for a lone value.
                if (values.thrown) napi_throw(env, values.thrown);
                called = call_with(env, js_fn, undefined, fail(*values.failure));
            } else {
                called = call_with(env, js_fn, undefined, d.payload->to_js(env, i));
            }
        } catch (const std::bad_alloc&) {
            called = call_with(env, js_fn, undefined, fail(Error{"Out of memory"}));
        }
        napi_close_handle_scope(env, scope);
        if (called == CallOutcome::Done && d.next - base < count && Clock::now() >= until) {
            keep_made(env, values, base, count);
            break;
        }
    }
    napi_close_handle_scope(env, outer);
    return called;
}

// What a piece made and has not handed over, kept for the next turn. Nothing
// is kept that needs no keeping: values past those made are made alone.
void EventCallbacks::keep_made(napi_env env, const PayloadValues& values, size_t base, size_t count) {
    if (!values.array || napi_create_reference(env, values.array, 1, &made_.array) != napi_ok) {
        made_ = Made{};
        return;
    }
    if (values.thrown && napi_create_reference(env, values.thrown, 1, &made_.thrown) != napi_ok) made_.thrown = nullptr;
    made_.base = base;
    made_.count = count;
    made_.done = values.done;
    made_.failure = values.failure;
}

// With no environment (its teardown) the references go with it.
void EventCallbacks::forget_made(napi_env env) {
    if (env) {
        if (made_.array) napi_delete_reference(env, made_.array);
        if (made_.thrown) napi_delete_reference(env, made_.thrown);
    }
    made_ = Made{};
}

// JavaScript can run no more here (a worker ending): what is queued is
// dropped, not made, and nothing more is taken in. The connection ends.
void EventCallbacks::stop(napi_env env) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        shared_->wake_pending = false;
    }
    drop_all(env);
    if (connection_) connection_->end(ws::Life::EndedByOwner);
}

}  // namespace tellsar::addon
