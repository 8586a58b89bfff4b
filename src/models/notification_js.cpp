/*
 * Turns notification records into JavaScript values through napi::to_js and each record's table;
 * an event is taken by value and its held record is moved into the matching converter, while None
 * gives null.
 */
#include "models/notification_js.h"

#include "napi/convert.h"
#include "napi/record_js.h"

namespace tellsar::models {

Result<napi_value> order_event_to_js(napi_env env, AckObject record) {
    return napi::to_js(env, record);
}

Result<napi_value> filled_event_to_js(napi_env env, MatObject record) {
    return napi::to_js(env, record);
}

Result<napi_value> notification_event_to_js(napi_env env, NotificationEvent event) {
    if (auto* ack = event.ack()) return order_event_to_js(env, std::move(*ack));
    if (auto* mat = event.mat()) return filled_event_to_js(env, std::move(*mat));
    return napi::make_null(env);
}

}  // namespace tellsar::models
