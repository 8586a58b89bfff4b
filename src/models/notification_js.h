// Notification records as the JavaScript objects handed to the order and
// fill callbacks.
#pragma once

#include <node_api.h>

#include "common/result.h"
#include "models/notification.h"

namespace tellsar::models {

// Present fields only, in declaration order; enums as their names. The record
// is taken over.
Result<napi_value> order_event_to_js(napi_env env, AckObject record);
Result<napi_value> filled_event_to_js(napi_env env, MatObject record);
// The object of an Ack or Mat event; null for None.
Result<napi_value> notification_event_to_js(napi_env env, NotificationEvent event);

}  // namespace tellsar::models
