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
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto body = probe::kept_body_arg(env, info);
        if (!body) return fail(std::move(body).error());
        // Read as positionsFromJson reads it: the holdings in batches, the records reused.
        size_t count = 0;
        json::ListSink sink;
        for (const auto& f : PositionResponse::json_desc().fields)
            if (f.kind == json::FieldKind::List) sink.field = &f;
        sink.context = &count;
        sink.batch = napi::tape::ListStream::kBatch;
        sink.take = [](void* context, const void* batch, size_t) {
            *static_cast<size_t*>(context) += static_cast<const std::vector<PositionSummary>*>(batch)->size();
        };
        PositionResponse answer;
        if (auto r = json::read_body_streamed(body.value(), answer, sink, kPositionAnswerPositions); !r)
            return fail(std::move(r).error());
        return napi::make_f64(env, static_cast<double>(count));
    });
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
