// A call that waits for the event loop's next turn, after its timers and I/O.
#pragma once

#include <node_api.h>

#include <functional>

namespace tellsar::addon {

// Runs `then` on the JavaScript thread once this turn of its event loop has
// run its I/O, outside any JavaScript (it may queue calls, not make them):
// what `then` queues comes a turn later, after the timers. No JavaScript of
// Node's own runs for it, so nothing a program did to the built-ins can stop
// it. False when the loop cannot be had.
bool after_this_turn(napi_env env, std::function<void()> then);

}  // namespace tellsar::addon
