// Probe functions of the account models: each reads a body or a value the way
// an Accounting method will and gives JavaScript its result, or throws the
// method's error.
#include <node_api.h>

#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/record.h"
#include "models/account_summary.h"
#include "models/positions.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"
#include "napi/record_tape.h"
#include "napi/registry.h"
#include "probe_support.h"

namespace {

using namespace tellsar;
using namespace tellsar::models;
using probe::body_arg;

// accountSummaryFromJson(text) -> the object, or null for an absent summary.
napi_value account_summary_from_json(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto text = body_arg(env, info);
        if (!text) return fail(std::move(text).error());
        json::Reader r(text.value(), json::Positions::LookedAt);
        auto summary = read_optional_account_summary(r);
        if (!summary) return fail(json::read_failure(summary.error()));
        if (auto e = r.finish(); !e) return fail(json::read_failure(e.error()));
        if (!summary.value()) return napi::make_null(env);
        return napi::to_js(env, *summary.value());
    });
}

// positionsReadOnly(body) -> the number of holdings read (the read without
// the JavaScript object, for the benchmark's split).
napi_value positions_read_only(napi_env env, napi_callback_info info) {
    const json::FieldDesc* list = nullptr;
    for (const auto& f : PositionResponse::json_desc().fields)
        if (f.kind == json::FieldKind::List) list = &f;
    return probe::count_streamed<PositionResponse, std::vector<PositionSummary>>(env, info, list);
}

}  // namespace

// Called by the probe's module registration.
void register_account_models_probe(napi_env env, napi_value exports) {
    const napi_property_descriptor functions[] = {
        {"accountSummaryFromJson", nullptr, account_summary_from_json, nullptr, nullptr, nullptr, napi_enumerable,
         nullptr},
        {"positionsFromJson", nullptr,
         probe::from_body<PositionResponse>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"positionsReadOnly", nullptr, positions_read_only, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
    };
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
}
