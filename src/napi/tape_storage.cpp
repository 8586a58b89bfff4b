/*
 * Keeps one set of tape storage per thread between calls, and checks whether lent array buffers
 * may be detached. lend moves the kept set into a tape and give_back returns an emptied tape's
 * capacity, so the two calls must pair, as LentStorage does.
 */
#include "napi/tape_storage.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "napi/compiled_functions.h"

namespace tellsar::napi::tape {

namespace {

// While the set is lent, t_kept_full is false, so a nested call on this thread gets fresh storage.
thread_local Tape t_kept;
thread_local bool t_kept_full = false;

void swap_storage(Tape& a, Tape& b) {
    a.ints.swap(b.ints);
    a.reals.swap(b.reals);
    a.lists.swap(b.lists);
    std::swap(a.texts, b.texts);
}

// A no-op for may_detach().
constexpr std::string_view kNoop = "(function(){\"use strict\";return function(){};})()";

}  // namespace

size_t storage_bytes(const Tape& t) {
    return t.ints.capacity() * sizeof(int32_t) + t.reals.capacity() * sizeof(double) +
           t.lists.capacity() * sizeof(uint32_t) + t.texts.bytes();
}

void lend(Tape& t) {
    if (!t_kept_full) return;
    swap_storage(t, t_kept);
    t_kept_full = false;
}

void give_back(Tape& t) {
    // Storage larger than kKeptBytes is not kept; it is freed along with the tape.
    if (t_kept_full || storage_bytes(t) > kKeptBytes) return;
    t.ints.clear();
    t.reals.clear();
    t.lists.clear();
    t.texts.clear();
    swap_storage(t, t_kept);
    t_kept_full = true;
}

bool may_detach(napi_env env) {
    bool pending = true;
    if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return false;
    // A call into JavaScript that succeeds shows that the environment is not stopping.
    auto noop = function_for(env, &kNoop, [] { return std::optional<std::string>(kNoop); });
    napi_value recv = nullptr, ignored = nullptr;
    if (noop && napi_get_undefined(env, &recv) == napi_ok &&
        napi_call_function(env, recv, *noop, 0, nullptr, &ignored) == napi_ok)
        return true;
    clear_pending(env);
    return false;
}

}  // namespace tellsar::napi::tape
