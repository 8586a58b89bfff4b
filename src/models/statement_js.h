// The statement as a JavaScript object: present fields only, in declaration
// order; the summaries as nested objects, the fills as an array.
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "models/statement.h"

namespace tellsar::models {

Result<napi_value> statement_response_to_js(napi_env env, StatementResponse record);

}  // namespace tellsar::models
