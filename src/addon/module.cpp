// Module entry: static registration at load, then napi_register_module_v1 per
// environment. The entry is defined by hand so that it is the only exported symbol.
#include <node_api.h>

#include "addon/classes.h"

namespace {

// Runs once, when the dynamic loader loads the library.
const bool registered = [] {
    using namespace tellsar::addon;
    register_pelmora_realtime_getters();
    register_enum_exports();
    register_stock();
    register_pelmora_realtime_constructor();
    register_accounting();
    register_core_sdk();
    register_notification_load_values();
    return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) {
    return tellsar::napi::register_module(env, exports);
}
