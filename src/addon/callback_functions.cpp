#include "addon/callback_functions.h"

#include <string>
#include <string_view>

#include "napi/error.h"
#include "napi/registry.h"
#include "napi/status.h"

namespace tellsar::addon {

namespace {

constexpr const char* kKeeper = "callback keeper";

// keep(object, slot, fn): the map and its methods as they were when the
// module loaded, so that a program that later replaces WeakMap or its
// methods sees nothing. A holder with no prototype takes the functions.
constexpr std::string_view kKeeperSource =
    "(function(){\"use strict\";const m=new WeakMap(),call=Function.prototype.call,"
    "get=call.bind(WeakMap.prototype.get),set=call.bind(WeakMap.prototype.set);"
    "return function(o,i,f){let h=get(m,o);if(h===undefined){h={__proto__:null};set(m,o,h);}h[i]=f;};})()";

Result<napi_value> make_keeper(napi_env env) {
    return napi::run_source(env, kKeeperSource, "Failed to make the callback keeper");
}

}  // namespace

void register_callback_load_values() { napi::register_load_value(kKeeper, make_keeper); }

Result<napi_ref> keep_callback(napi_env env, napi_value self, ws::Slot slot, napi_value fn) {
    napi_valuetype type = napi_undefined;
    if (napi_status s = napi_typeof(env, fn, &type); s != napi_ok) return fail(Error{std::string(napi::status_name(s))});
    if (type != napi_function) return fail(Error{std::string(napi::status_name(napi_invalid_arg))});
    auto keeper = napi::load_value(env, kKeeper);
    if (!keeper) return fail(Error{std::string(napi::status_name(napi_generic_failure))});
    napi_value undefined = nullptr, index = nullptr, result = nullptr;
    napi_status s = napi_get_undefined(env, &undefined);
    if (s == napi_ok) s = napi_create_uint32(env, static_cast<uint32_t>(slot), &index);
    napi_value argv[3] = {self, index, fn};
    if (s == napi_ok) s = napi_call_function(env, undefined, keeper.value(), 3, argv, &result);
    napi_ref ref = nullptr;
    if (s == napi_ok) s = napi_create_reference(env, fn, 0, &ref);
    if (s != napi_ok) return fail(Error{std::string(napi::status_name(s))});
    return ref;
}

}  // namespace tellsar::addon
