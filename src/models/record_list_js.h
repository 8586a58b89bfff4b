// Record lists as JavaScript arrays: the generic writer (napi/record_js.h),
// which takes its fast road for lists of any length.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "json/record.h"

namespace tellsar::models {

// `list` is the std::vector that `desc` describes.
Result<napi_value> record_list_to_js(napi_env env, const json::ListDesc& desc, const void* list);

template <class T>
Result<napi_value> record_list_to_js(napi_env env, const std::vector<T>& list) {
    return record_list_to_js(env, json::list_desc<std::vector<T>>(), &list);
}

}  // namespace tellsar::models
