// Shared pieces of the probe functions: the body argument and the
// read-then-write shape that most of them have.
#pragma once

#include <node_api.h>

#include <string>
#include <utility>

#include "common/result.h"
#include "json/record.h"
#include "models/order_responses.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/record_js.h"
#include "napi/registry.h"

namespace tellsar::probe {

// The first argument as a string (the body of an answer).
inline Result<std::string> body_arg(napi_env env, napi_callback_info info) {
    auto args = napi::get_args<1>(env, info);
    if (!args) return fail(std::move(args).error());
    return napi::to_string(env, args->argv[0]);
}

template <class T>
T identity(T&& v) { return std::move(v); }

// Reads the body as the answer record W, then writes what the method returns
// (Take of it) with the generic writer.
template <class W, auto Take = &identity<W>>
napi_value from_body(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto body = body_arg(env, info);
        if (!body) return fail(std::move(body).error());
        auto parsed = json::read_body<W>(body.value(), models::kStockAnswerPositions);
        if (!parsed) return fail(std::move(parsed).error());
        return napi::to_js(env, Take(std::move(parsed).value()));
    });
}

}  // namespace tellsar::probe
