/*
 * Turns a statement answer into a JavaScript value through the shared napi::to_js converter.
 */
#include "models/statement_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> statement_response_to_js(napi_env env, StatementResponse record) {
    return napi::to_js(env, record);
}

}  // namespace tellsar::models
