#include "addon/turn_slice.h"

#include <deque>
#include <optional>

#include "addon/next_turn.h"
#include "ws/settings.h"

namespace tellsar::addon {

namespace {

// Each environment has a thread of its own, and so a slice of its own.
struct Slice {
    // In the order they go; the last `served` had their share in this turn.
    std::deque<std::weak_ptr<Deliverer>> waiting;
    size_t served = 0;
    std::optional<DeliveryClock::time_point> until;  // set by the turn's first delivery
    bool running = false;
};

thread_local Slice slice;

void enlist(const std::shared_ptr<Deliverer>& who) {
    for (const auto& w : slice.waiting) {
        if (!w.owner_before(who) && !who.owner_before(w)) return;
    }
    slice.waiting.insert(slice.waiting.end() - static_cast<std::ptrdiff_t>(slice.served), who);
}

// The turn's I/O is over: the next slice starts with a new turn, woken
// through the first that waits (and can still be woken).
void end_turn() {
    slice.until.reset();
    slice.served = 0;
    while (!slice.waiting.empty()) {
        auto first = slice.waiting.front().lock();
        if (first && first->wake()) return;
        slice.waiting.pop_front();
    }
}

}  // namespace

void deliver_in_turn(napi_env env, const std::shared_ptr<Deliverer>& who) {
    enlist(who);
    if (slice.running) return;  // the delivery going on takes it in turn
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

}  // namespace tellsar::addon
