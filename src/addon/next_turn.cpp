#include "addon/next_turn.h"

#include <uv.h>

#include <utility>
#include <vector>

namespace tellsar::addon {

namespace {

// One check handle per environment: it runs after the loop's I/O, in each
// turn that something waits for it, and is closed as the environment goes.
struct Turn {
    uv_check_t check{};
    napi_async_cleanup_hook_handle hook = nullptr;
    std::vector<std::function<void()>> waiting;
};

// Each environment has a thread of its own.
thread_local Turn* turn_of_thread = nullptr;

void on_check(uv_check_t* handle) {
    auto* turn = static_cast<Turn*>(handle->data);
    uv_check_stop(handle);
    auto waiting = std::move(turn->waiting);
    turn->waiting.clear();
    for (auto& then : waiting) then();
}

void on_closed(uv_handle_t* handle) {
    auto* turn = static_cast<Turn*>(handle->data);
    napi_remove_async_cleanup_hook(turn->hook);
    delete turn;
}

void on_teardown(napi_async_cleanup_hook_handle hook, void* arg) {
    auto* turn = static_cast<Turn*>(arg);
    turn->hook = hook;
    turn->waiting.clear();
    if (turn_of_thread == turn) turn_of_thread = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(&turn->check), on_closed);
}

}  // namespace

bool after_this_turn(napi_env env, std::function<void()> then) {
    if (!turn_of_thread) {
        uv_loop_s* loop = nullptr;
        if (napi_get_uv_event_loop(env, &loop) != napi_ok || !loop) return false;
        auto* turn = new Turn();
        if (uv_check_init(loop, &turn->check) != 0) {
            delete turn;
            return false;
        }
        turn->check.data = turn;
        if (napi_add_async_cleanup_hook(env, on_teardown, turn, nullptr) != napi_ok) {
            uv_close(reinterpret_cast<uv_handle_t*>(&turn->check), [](uv_handle_t* h) { delete static_cast<Turn*>(h->data); });
            return false;
        }
        turn_of_thread = turn;
    }
    turn_of_thread->waiting.push_back(std::move(then));
    uv_check_start(&turn_of_thread->check, on_check);
    return true;
}

}  // namespace tellsar::addon
