#include "addon/turn_slice.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "addon/next_turn.h"
#include "napi/status.h"
#include "ws/settings.h"

namespace tellsar::addon {

namespace {

constexpr const char* kWakerName = "tellsar_sdk::turn";

// Each environment has a thread of its own, and so a slice of its own.
struct Slice {
    // In the order they go; the last `served` had their share in this turn.
    std::deque<std::weak_ptr<Deliverer>> waiting;
    size_t served = 0;
    std::optional<DeliveryClock::time_point> until;  // set by the turn's first delivery
    bool running = false;
    // The thread's own wake for those waiting (see prepare_turns), so that
    // the next turn comes whatever happens to any one CoreSdk.
    napi_threadsafe_function waker = nullptr;
    bool woken = false;  // a call of the waker is queued
};

thread_local Slice slice;

void enlist(const std::shared_ptr<Deliverer>& who) {
    for (const auto& w : slice.waiting) {
        if (!w.owner_before(who) && !who.owner_before(w)) return;
    }
    slice.waiting.insert(slice.waiting.end() - static_cast<std::ptrdiff_t>(slice.served), who);
}

void run(napi_env env);

// With no environment the waker goes with it, and so does what waits.
void on_woken(napi_env env, napi_value, void*, void*) {
    if (!env) return;
    slice.woken = false;
    if (!slice.waiting.empty()) run(env);
}

void on_waker_gone(napi_env, void*, void*) {
    slice.waker = nullptr;
    slice.woken = false;
}

// The turn's I/O is over: the next slice starts with a new turn, woken by
// the thread's own waker.
void end_turn() {
    slice.until.reset();
    slice.served = 0;
    std::erase_if(slice.waiting, [](const auto& w) { return w.expired(); });
    if (slice.waiting.empty() || slice.woken || !slice.waker) return;
    slice.woken = napi_call_threadsafe_function(slice.waker, nullptr, napi_tsfn_nonblocking) == napi_ok;
}

void run(napi_env env) {
    if (slice.running) return;  // the delivery going on takes them in turn
    bool own_turn = false;
    if (!slice.until) {
        slice.until = DeliveryClock::now() + ws::kDeliverySlice;
        // No loop to wait for: this call is a turn of its own.
        own_turn = !after_this_turn(env, end_turn);
    }
    slice.running = true;
    while (slice.waiting.size() > slice.served && DeliveryClock::now() < *slice.until) {
        auto next = slice.waiting.front().lock();
        slice.waiting.pop_front();
        if (!next) continue;
        const Delivered outcome = next->deliver_until(env, *slice.until);
        if (outcome == Delivered::OutOfTime) {
            slice.waiting.push_back(next);
            ++slice.served;
        }
        if (outcome == Delivered::Stopped) break;
    }
    slice.running = false;
    if (own_turn) end_turn();
}

}  // namespace

// The waker never keeps the loop alive: a CoreSdk with something to deliver
// holds it already.
Result<void> prepare_turns(napi_env env) {
    if (slice.waker) return {};
    napi_value name = nullptr;
    napi_threadsafe_function fn = nullptr;
    napi_status s = napi_create_string_utf8(env, kWakerName, NAPI_AUTO_LENGTH, &name);
    if (s == napi_ok)
        s = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, on_waker_gone, nullptr,
                                            on_woken, &fn);
    if (s != napi_ok) return fail(Error{std::string(napi::status_name(s))});
    napi_unref_threadsafe_function(env, fn);
    slice.waker = fn;
    return {};
}

void deliver_in_turn(napi_env env, const std::shared_ptr<Deliverer>& who) {
    enlist(who);
    run(env);
}

}  // namespace tellsar::addon
