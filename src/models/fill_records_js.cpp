/*
 * Converts fill lists to JavaScript arrays through the shared record-list writer, one object per
 * record.
 */
#include "models/fill_records_js.h"

#include "models/record_list_js.h"

namespace tellsar::models {

Result<napi_value> filled_records_to_js(napi_env env, std::vector<FilledRecordOutput> records) {
    return record_list_to_js(env, records);
}

Result<napi_value> filled_details_to_js(napi_env env, std::vector<FilledDetailOutput> records) {
    return record_list_to_js(env, records);
}

}  // namespace tellsar::models
