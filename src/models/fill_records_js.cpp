#include "models/fill_records_js.h"

#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> filled_records_to_js(napi_env env, std::vector<FilledRecordOutput> records) {
    return napi::to_js(env, records);
}

Result<napi_value> filled_details_to_js(napi_env env, std::vector<FilledDetailOutput> records) {
    return napi::to_js(env, records);
}

}  // namespace tellsar::models
