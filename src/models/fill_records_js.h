// Fill lists as JavaScript arrays.
#pragma once

#include <node_api.h>

#include <vector>

#include "common/result.h"
#include "models/fill_records.h"

namespace tellsar::models {

// One object per record, present fields only, in declaration order; the list
// is taken over.
Result<napi_value> filled_records_to_js(napi_env env, std::vector<FilledRecordOutput> records);
Result<napi_value> filled_details_to_js(napi_env env, std::vector<FilledDetailOutput> records);

}  // namespace tellsar::models
