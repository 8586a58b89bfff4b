// What a callback is handed, kept natively until the JavaScript thread makes
// its values: a text, or a run of notification records of one type.
#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "models/notification.h"
#include "ws/listener.h"

namespace tellsar::addon {

// What one conversion of `count` values gave: the first `done` of them, at
// those indices of `array` (their holder). When it failed at value `done`,
// `failure` says how; an exception the program's code threw there is held in
// `thrown` (no longer pending). The values after it are to be made alone.
struct PayloadValues {
    napi_value array = nullptr;
    size_t done = 0;
    std::optional<Error> failure;
    napi_value thrown = nullptr;
};

// Values that become a callback's second argument, one call each, in order.
struct EventPayload {
    virtual ~EventPayload() = default;
    virtual size_t size() const = 0;
    // Value `i` made alone.
    virtual Result<napi_value> to_js(napi_env env, size_t i) = 0;
    // Values [from, from + count) made in one conversion; none when the type
    // has no such road, and each is then made alone.
    virtual PayloadValues to_js(napi_env, size_t from, size_t count) { return {}; }
};

std::unique_ptr<EventPayload> text_payload(std::string text);

// A run of records of one type and the callback they go to.
struct RecordRun {
    ws::Slot slot;
    std::unique_ptr<EventPayload> payload;
};

// The records of `events` as runs of one type each, in arrival order (an
// acknowledgement's and a fill's go to different callbacks); `events` is
// left empty.
std::vector<RecordRun> record_runs(std::vector<models::NotificationEvent>& events);

}  // namespace tellsar::addon
