#include "napi/holder.h"

#include <string>
#include <string_view>

#include "napi/record_tape.h"

namespace tellsar::napi {

namespace {

// A __proto__ entry of an object literal sets the prototype itself: no
// accessor of Object.prototype's is called.
constexpr std::string_view kHolder = "(function(){\"use strict\";return function(){return {__proto__:null};};})()";

}  // namespace

std::optional<napi_value> new_holder(napi_env env) {
    auto make = tape::compiled(env, &kHolder, [] { return std::optional<std::string>(kHolder); });
    napi_value recv = nullptr, holder = nullptr;
    if (!make || napi_get_undefined(env, &recv) != napi_ok) return std::nullopt;
    if (napi_call_function(env, recv, *make, 0, nullptr, &holder) != napi_ok) {
        tape::clear_pending(env);  // no stack left, or a worker ending: not the caller's
        return std::nullopt;
    }
    return holder;
}

}  // namespace tellsar::napi
