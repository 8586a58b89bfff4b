// Shared pieces of the probe functions: the body argument and the
// read-then-write shape that most of them have.
#pragma once

#include <node_api.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "json/record.h"
#include "models/order_responses.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/record_js.h"
#include "napi/record_tape.h"
#include "napi/registry.h"

namespace tellsar::probe {

// The first argument as a string (the body of an answer).
inline Result<std::string> body_arg(napi_env env, napi_callback_info info) {
    auto args = napi::get_args<1>(env, info);
    if (!args) return fail(std::move(args).error());
    return napi::to_string(env, args->argv[0]);
}

// The same, in a buffer the thread keeps from call to call, as the HTTP
// client keeps its body buffer: a large body's copy then finds its memory
// already touched. Valid until the next call of this thread. A Buffer is read
// where it lies, as the library reads the bytes its HTTP client holds.
inline Result<std::string_view> kept_body_arg(napi_env env, napi_callback_info info) {
    thread_local std::string kept;
    auto args = napi::get_args<1>(env, info);
    if (!args) return fail(std::move(args).error());
    bool buffer = false;
    if (napi_is_buffer(env, args->argv[0], &buffer) == napi_ok && buffer) {
        void* data = nullptr;
        size_t size = 0;
        if (napi_get_buffer_info(env, args->argv[0], &data, &size) != napi_ok)
            return fail(napi::status_error(napi_invalid_arg, "unreadable buffer"));
        return std::string_view(static_cast<const char*>(data), size);
    }
    size_t len = 0;
    napi_status s = napi_get_value_string_utf8(env, args->argv[0], nullptr, 0, &len);
    if (s == napi_ok) {
        if (kept.size() < len + 1) kept.resize(len + 1);
        s = napi_get_value_string_utf8(env, args->argv[0], kept.data(), kept.size(), &len);
    }
    if (s == napi_ok) return std::string_view(kept.data(), len);
    // Not a string: the conversion's own failure.
    auto whole = napi::to_string(env, args->argv[0]);
    if (!whole) return fail(std::move(whole).error());
    kept = std::move(whole).value();
    return std::string_view(kept);
}

// Reads the body as answer W as its method reads it, the list `field` (of
// type List) handed over in batches and only counted: the read without the
// JavaScript value, for the benchmarks' split.
template <class W, class List>
napi_value count_streamed(napi_env env, napi_callback_info info, const json::FieldDesc* field) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto body = kept_body_arg(env, info);
        if (!body) return fail(std::move(body).error());
        size_t count = 0;
        json::ListSink sink;
        sink.field = field;
        sink.context = &count;
        sink.batch = napi::tape::ListStream::kBatch;
        sink.take = [](void* context, const void* batch, size_t) {
            *static_cast<size_t*>(context) += static_cast<const List*>(batch)->size();
        };
        W answer;
        if (auto r = json::read_body_streamed(body.value(), answer, sink, models::kStockAnswerPositions); !r)
            return fail(std::move(r).error());
        return napi::make_f64(env, static_cast<double>(count));
    });
}

template <class T>
T identity(T&& v) { return std::move(v); }

// Reads the body as the answer record W, then writes what the method returns
// (Take of it) with the generic writer.
template <class W, auto Take = &identity<W>>
napi_value from_body(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto body = kept_body_arg(env, info);
        if (!body) return fail(std::move(body).error());
        // A list answer takes the methods' road: written while it is read.
        using R = decltype(Take(std::declval<W&&>()));
        if constexpr (napi::tape::is_record_list<R>::value) {
            auto written = napi::tape::stream_answer_list(
                env, W::json_desc(), json::list_desc<R>(), napi::tape::ListStream::kBatch,
                [&](const json::ListSink& sink) {
                    W answer{};
                    return json::read_body_streamed(body.value(), answer, sink, models::kStockAnswerPositions);
                });
            if (written) return std::move(*written);
        } else if constexpr (std::is_same_v<R, W>) {
            auto written = napi::tape::stream_answer_record<W>(
                env, napi::tape::ListStream::kBatch, [&](const json::ListSink& sink, W& answer) {
                    return json::read_body_streamed(body.value(), answer, sink, models::kStockAnswerPositions);
                });
            if (written) return std::move(*written);
        }
        auto parsed = json::read_body<W>(body.value(), models::kStockAnswerPositions);
        if (!parsed) return fail(std::move(parsed).error());
        return napi::to_js(env, Take(std::move(parsed).value()));
    });
}

}  // namespace tellsar::probe
