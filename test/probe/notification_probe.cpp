// Probe function of the notification records: reads one received text as the
// listener does and gives JavaScript what the callback would receive.
#include <node_api.h>

#include <string>
#include <utility>

#include "models/notification.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"
#include "napi/registry.h"

namespace {

using namespace tellsar;
using namespace tellsar::models;

// parseNotification(text) -> null for a text that is neither, else
// { kind: 'ack' | 'mat', event: <the callback's object> }; a reading error is
// thrown with its text.
napi_value parse_notification_probe(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto text = napi::to_string(env, args->argv[0]);
        if (!text) return fail(std::move(text).error());
        auto event = parse_notification(text.value());
        if (!event) return fail(std::move(event).error());
        const NotificationEvent::Kind kind = event->kind();
        if (kind == NotificationEvent::Kind::None) return napi::make_null(env);
        auto object = kind == NotificationEvent::Kind::Ack ? napi::to_js(env, *event->ack())
                                                           : napi::to_js(env, *event->mat());
        if (!object) return object;
        auto out = napi::new_object(env);
        if (!out) return out;
        auto name = napi::make_string(env, kind == NotificationEvent::Kind::Ack ? "ack" : "mat");
        if (!name) return name;
        if (auto r = napi::set_property(env, out.value(), "kind", name.value()); !r) return fail(std::move(r).error());
        if (auto r = napi::set_property(env, out.value(), "event", object.value()); !r)
            return fail(std::move(r).error());
        return out;
    });
}

}  // namespace

// Called by the probe's module registration.
void register_notification_probe(napi_env env, napi_value exports) {
    const napi_property_descriptor functions[] = {
        {"parseNotification", nullptr, parse_notification_probe, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
    };
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
}
