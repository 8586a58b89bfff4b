#include "models/record_list_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> record_list_to_js(napi_env env, const json::ListDesc& desc, const void* list) {
    return napi::list_to_js(env, desc, list);
}

}  // namespace tellsar::models
