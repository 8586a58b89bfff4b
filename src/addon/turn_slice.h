// The JavaScript thread's time for notifications in each turn of its event
// loop: one slice, shared by all of the thread's CoreSdks, so that many of
// them streaming at once delay the program's timers and I/O no more than one.
#pragma once

#include <node_api.h>

#include <chrono>
#include <memory>

#include "common/result.h"

namespace tellsar::addon {

using DeliveryClock = std::chrono::steady_clock;

enum class Delivered : unsigned char {
    All,        // nothing is left
    OutOfTime,  // the rest waits for a later turn
    Stopped,    // JavaScript can run no more here
};

// What has notifications to deliver on the thread: a CoreSdk's queue.
class Deliverer {
public:
    virtual ~Deliverer() = default;
    // Delivers in order until all is done or `until` has passed.
    virtual Delivered deliver_until(napi_env env, DeliveryClock::time_point until) = 0;
};

// On the JavaScript thread, before anything of it can wait for a turn: makes
// the thread's own wake-up for its next turn, which no CoreSdk's life holds.
Result<void> prepare_turns(napi_env env);

// On the JavaScript thread, when `who` has been woken to deliver. Within the
// turn's slice, those that wait go in turn: first those that got no share in
// the turn before, then those cut short by its end.
void deliver_in_turn(napi_env env, const std::shared_ptr<Deliverer>& who);

}  // namespace tellsar::addon
