// Long record lists as JavaScript arrays, fast: the order and fill lists can
// hold many thousands of records, and the per-property Node-API path costs
// more than reading the JSON does.
//
// The result is the generic writer's (napi/record_js.h): one plain object per
// record, present fields in declaration order under their JavaScript names,
// enums as their names, absent fields left off. Failures carry the generic
// writer's texts.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "json/record.h"

namespace tellsar::models {

// `list` is the std::vector that `desc` describes. Records with nested records
// or lists go through the generic writer.
Result<napi_value> record_list_to_js(napi_env env, const json::ListDesc& desc, const void* list);

// Property names of a flat record (no nested records or lists), made once and
// kept across handle scopes, for records that arrive one at a time.
class RecordKeys {
public:
    explicit RecordKeys(const json::RecordDesc& desc) : desc_(desc) {}
    // Call on the JavaScript thread, with the environment the keys were made in.
    void release(napi_env env);
    // One record as the generic writer's object.
    Result<napi_value> to_js(napi_env env, const void* record);

private:
    const json::RecordDesc& desc_;
    std::vector<napi_ref> refs_;
};

template <class T>
Result<napi_value> record_list_to_js(napi_env env, const std::vector<T>& list) {
    return record_list_to_js(env, json::list_desc<std::vector<T>>(), &list);
}

}  // namespace tellsar::models
