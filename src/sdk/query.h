// The road every account method takes once its arguments are read: lock the
// login state, pass the guard, then run the method's body; and the one GET
// that most bodies are.
#pragma once

#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.h"
#include "http/http.h"
#include "json/reader.h"
#include "json/record.h"
#include "sdk/guard.h"
#include "sdk/handler.h"

namespace tellsar::sdk {

// Locks `shared` for the whole of `body(state)`, which runs only when the guard
// passes for `account`. The lock is released when this returns.
template <class F>
auto with_guard(SharedHandler& shared, std::string_view account, F&& body)
    -> std::invoke_result_t<F&, SdkHandler&> {
    std::lock_guard lock(shared.mutex);
    if (auto ok = check_login_and_agreement(shared.state, account); !ok) return fail(std::move(ok).error());
    return body(shared.state);
}

// One pair of a query string: a fixed value, or the text of the method's
// argument `arg` (counted after the account).
struct QueryKey {
    std::string_view key;
    int arg = -1;
    std::string_view fixed;
};

constexpr QueryKey fixed_key(std::string_view key, std::string_view value) { return {key, -1, value}; }
constexpr QueryKey arg_key(std::string_view key, int arg) { return {key, arg, {}}; }

// The pairs in order, through http::append_query; an absent argument text
// leaves its pair out, an empty one sends the key with an empty value.
std::string build_query(std::span<const QueryKey> keys,
                        std::span<const std::optional<std::string_view>> arg_texts);

// One GET of `path` with `query`, the answer read as W under `rule`. The
// "Account" header is sent when `account` is given.
template <class W>
Result<W> get_record(SdkHandler& handler, std::string_view path, std::string_view query,
                     std::optional<std::string_view> account, json::Positions rule) {
    auto response = http::http_get(handler.client, path, query, account, &W::json_desc());
    if (!response) return fail(std::move(response).error());
    auto record = json::read_body<W>(response->body, rule);
    handler.client.give_back(std::move(response->body));
    return record;
}

// get_record with the answer's list field handed to `sink` as it is read
// (json::ListSink); the rest of the answer is read into `out`.
template <class W>
Result<void> get_record_streamed(SdkHandler& handler, std::string_view path, std::string_view query,
                                 std::optional<std::string_view> account, json::Positions rule, W& out,
                                 const json::ListSink& sink) {
    auto response = http::http_get(handler.client, path, query, account, &W::json_desc());
    if (!response) return fail(std::move(response).error());
    auto read = json::read_body_streamed(response->body, out, sink, rule);
    handler.client.give_back(std::move(response->body));
    return read;
}

}  // namespace tellsar::sdk
