// The one frame of every method of Stock, Accounting and CoreSdk that reaches
// the broker:
//   0. the records the call logs are written before it returns;
//   1. the call's arguments and `this`, unwrapped to its native object;
//   2. the arguments converted, the account first where there is one, then the
//      method's own in order, each fully before the next (argument errors come
//      before any look at the login state);
//   3. "should have sdk_handler" for an object made by JavaScript;
//   4. the login state locked and the guard passed (sdk::with_guard), or for
//      an `unguarded` method, the SDK operation that does both itself;
//   5. the method's body under the lock: its result or its first error;
//   6. the lock released, and only then the JavaScript result built.
//
// A method is a constant of static storage, registered as
//   method<JsStock, kStockTag, kSomeMethod>
// and is either a query, pure data:
//   inline constexpr auto kGetFilled = query<models::FilledRecordWrapper, arg::OptionalString>(
//       "/api/Sdk/Order/IntradayFilleds", {sdk::arg_key("symbol", 0)},
//       models::take_fills, kStockAnswers);
// or a body of its own, run under the lock:
//   inline constexpr auto kPlaceOrder = custom<arg::OrderObject>(place_order);
//   Result<Placed> place_order(sdk::SdkHandler&, const MethodArgs<arg::OrderObject>& a);
//   (a.account is the Account; a.get<0>() the order)
// The result goes to JavaScript through the generic writer (napi/record_js.h)
// unless the method names a writer of its own.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "addon/classes.h"
#include "common/result.h"
#include "json/reader.h"
#include "log/log.h"
#include "models/account.h"
#include "models/enums.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"
#include "napi/record_tape.h"
#include "napi/registry.h"
#include "sdk/query.h"

namespace tellsar::addon {

// A QueryType from its number 0..4.
inline Result<models::QueryType> query_type_from_js(napi_env env, napi_value value) {
    auto n = napi::to_i32(env, value);
    if (!n) return fail(napi::enum_conversion_error("QueryType", n.error()));
    if (n.value() < 0 || n.value() > 4)
        return fail(napi::no_variant_error(std::to_string(n.value()), "QueryType"));
    return static_cast<models::QueryType>(n.value());
}

// --- Argument kinds: `type` is the converted value, read() converts one
// JavaScript argument, and query_text() gives the value's text in a query
// string (absent: the pair is left out). ---
namespace arg {

struct RequiredString {
    using type = std::string;
    static Result<type> read(napi_env env, napi_value v) { return napi::to_string(env, v); }
    static std::optional<std::string_view> query_text(const type& s) { return s; }
};

// undefined and null are absent; any other value must be a string.
struct OptionalString {
    using type = std::optional<std::string>;
    static Result<type> read(napi_env env, napi_value v) { return napi::to_string_or_nullish(env, v); }
    static std::optional<std::string_view> query_text(const type& s) {
        if (!s) return std::nullopt;
        return std::string_view(*s);
    }
};

// A QueryType number; undefined and null are absent and query as All.
struct OptionalQueryType {
    using type = std::optional<models::QueryType>;
    static Result<type> read(napi_env env, napi_value v) {
        napi_valuetype t = napi_undefined;
        if (napi_status s = napi_typeof(env, v, &t); s != napi_ok)
            return fail(napi::status_error(s, "Failed to get the type of napi value"));
        if (t == napi_undefined || t == napi_null) return type();
        auto q = query_type_from_js(env, v);
        if (!q) return fail(std::move(q).error());
        return type(q.value());
    }
    static std::optional<std::string_view> query_text(const type& q) {
        return models::request_code(q.value_or(models::QueryType::All));
    }
};

}  // namespace arg

// The converted arguments of one call, each read fully before the next; the
// first failure ends the reading and later arguments are not touched.
template <class... Kinds>
struct ArgValues {
    static constexpr size_t arity = sizeof...(Kinds);
    std::tuple<typename Kinds::type...> values;

    template <size_t I>
    const auto& get() const { return std::get<I>(values); }

    static Result<ArgValues> read(napi_env env, const napi_value* argv) {
        ArgValues out;
        std::optional<Error> error;
        read_each(env, argv, out.values, error, std::index_sequence_for<Kinds...>{});
        if (error) return fail(std::move(*error));
        return out;
    }

private:
    template <size_t... I>
    static void read_each([[maybe_unused]] napi_env env, [[maybe_unused]] const napi_value* argv,
                          [[maybe_unused]] std::tuple<typename Kinds::type...>& values,
                          [[maybe_unused]] std::optional<Error>& error, std::index_sequence<I...>) {
        // The fold stops at the first failure.
        (void)((read_one<I, Kinds>(env, argv[I], std::get<I>(values), error)) && ...);
    }
    template <size_t I, class Kind>
    static bool read_one(napi_env env, napi_value v, typename Kind::type& out, std::optional<Error>& error) {
        auto r = Kind::read(env, v);
        if (!r) {
            error = std::move(r).error();
            return false;
        }
        out = std::move(r).value();
        return true;
    }
};

// The arguments of a method on an account: the account first, then the rest.
template <class... Kinds>
struct MethodArgs : ArgValues<Kinds...> {
    static constexpr size_t arity = 1 + sizeof...(Kinds);
    models::Account account;

    // The query texts of the arguments after the account, in order.
    std::array<std::optional<std::string_view>, sizeof...(Kinds)> query_texts() const {
        return std::apply([](const auto&... v) {
            return std::array<std::optional<std::string_view>, sizeof...(Kinds)>{Kinds::query_text(v)...};
        }, this->values);
    }

    static Result<MethodArgs> read(napi_env env, const napi_value* argv) {
        auto account = napi::from_js<models::Account>(env, argv[0]);
        if (!account) return fail(std::move(account).error());
        auto rest = ArgValues<Kinds...>::read(env, argv + 1);
        if (!rest) return fail(std::move(rest).error());
        return MethodArgs{std::move(rest).value(), std::move(account).value()};
    }
};

// The generic writer of a record or a record list; the value is taken over.
template <class R>
Result<napi_value> write_js(napi_env env, R value) {
    return napi::to_js(env, value);
}

// The login state locked and the guard passed, then the method's body.
template <class M>
auto guarded_run(const M& m, sdk::SharedHandler& shared, const typename M::Args& a) {
    return sdk::with_guard(shared, a.account.account, [&](sdk::SdkHandler& h) { return m.run(h, a); });
}

// Whether a query sends the "Account" header (every method but one does).
enum class AccountHeader : bool { None, Sent };

// A method that is one GET: path, query pairs, the answer record W, how W's
// value is taken out (its absent case resolved).
template <class W, class R, class... Kinds>
struct QueryMethod {
    using Args = MethodArgs<Kinds...>;
    using Value = R;
    using Answer = W;
    static constexpr size_t kMaxKeys = 6;

    std::string_view path;
    std::array<sdk::QueryKey, kMaxKeys> keys{};
    size_t key_count = 0;
    R (*take)(W&&) = nullptr;
    Result<napi_value> (*write)(napi_env, R) = write_js<R>;
    json::Positions rule = json::Positions::LookedAt;
    AccountHeader header = AccountHeader::Sent;

    Result<R> run(sdk::SdkHandler& handler, const Args& a) const {
        return exchange(a, [&](std::string_view query, std::optional<std::string_view> account) -> Result<R> {
            auto record = sdk::get_record<W>(handler, path, query, account, rule);
            if (!record) return fail(std::move(record).error());
            return take(std::move(record).value());
        });
    }
    Result<R> call(sdk::SharedHandler& shared, const Args& a) const { return guarded_run(*this, shared, a); }

    // The same exchange with the answer's list handed to `sink` as it is
    // read (see streams()); the rest of the answer goes to `answer`.
    Result<void> call_streamed(sdk::SharedHandler& shared, const Args& a, const json::ListSink& sink,
                               W& answer) const {
        return sdk::with_guard(shared, a.account.account, [&](sdk::SdkHandler& handler) {
            return exchange(a, [&](std::string_view query, std::optional<std::string_view> account) {
                return sdk::get_record_streamed<W>(handler, path, query, account, rule, answer, sink);
            });
        });
    }

private:
    // get(query, account header) for this call's arguments.
    template <class Get>
    auto exchange(const Args& a, Get&& get) const {
        const auto texts = a.query_texts();
        const std::string query = sdk::build_query(std::span(keys.data(), key_count), texts);
        std::optional<std::string_view> account;
        if (header == AccountHeader::Sent) account = a.account.account;
        return get(query, account);
    }
};

// A list answer may be written while it is read: a query whose value is a
// list of records taken from an answer that holds only that list (its take
// gives the list, or an empty one when the answer holds none), written by
// the generic writer.
template <class M>
constexpr bool streams() {
    if constexpr (requires { M::kMaxKeys; }) return napi::tape::is_record_list<typename M::Value>::value;
    else return false;
}

// An answer returned as read may be written while it is read too, when its
// record holds one list of records among other fields (napi::tape::RecordStream).
template <class M>
constexpr bool streams_record() {
    if constexpr (requires { M::kMaxKeys; }) return std::is_same_v<typename M::Value, typename M::Answer>;
    else return false;
}

template <class W, class... Kinds, class R>
constexpr QueryMethod<W, R, Kinds...> query(std::string_view path, std::initializer_list<sdk::QueryKey> keys,
                                            R (*take)(W&&), json::Positions rule,
                                            AccountHeader header = AccountHeader::Sent) {
    QueryMethod<W, R, Kinds...> m{};
    m.path = path;
    // Methods are constants: more pairs than kMaxKeys fail to compile.
    for (const auto& k : keys) m.keys[m.key_count++] = k;
    m.take = take;
    m.rule = rule;
    m.header = header;
    return m;
}

// The `take` of an answer that is returned as read.
template <class T>
T as_read(T&& record) { return std::move(record); }

// A method with a body of its own (several exchanges, signing, ...), run under
// the lock after the guard.
template <class R, class... Kinds>
struct CustomMethod {
    using Args = MethodArgs<Kinds...>;
    using Value = R;
    Result<R> (*body)(sdk::SdkHandler&, const Args&) = nullptr;
    Result<napi_value> (*write)(napi_env, R) = write_js<R>;

    Result<R> run(sdk::SdkHandler& handler, const Args& a) const { return body(handler, a); }
    Result<R> call(sdk::SharedHandler& shared, const Args& a) const { return guarded_run(*this, shared, a); }
};

template <class... Kinds, class R>
constexpr CustomMethod<R, Kinds...> custom(Result<R> (*body)(sdk::SdkHandler&, const MethodArgs<Kinds...>&),
                                           Result<napi_value> (*write)(napi_env, R) = write_js<R>) {
    return {body, write};
}

// A method whose SDK operation takes the lock (and passes the guard, where it
// has one) itself: login and the CoreSdk methods.
template <class A, class R>
struct SharedMethod {
    using Args = A;
    using Value = R;
    Result<R> (*body)(sdk::SharedHandler&, const Args&) = nullptr;
    Result<napi_value> (*write)(napi_env, R) = write_js<R>;

    Result<R> call(sdk::SharedHandler& shared, const Args& a) const { return body(shared, a); }
};

template <class A, class R>
constexpr SharedMethod<A, R> unguarded(Result<R> (*body)(sdk::SharedHandler&, const A&),
                                       Result<napi_value> (*write)(napi_env, R) = write_js<R>) {
    return {body, write};
}

// The shared login state of a native object, or "should have sdk_handler"
// (Stock and Accounting objects made by JavaScript have none).
inline Result<sdk::HandlerShare> handler_of(const sdk::HandlerShare& share) {
    if (!share) return fail("should have sdk_handler");
    return share;
}

// The napi_callback of method M on the class whose objects wrap Native.
template <class Native, const napi::ClassTag& Tag, const auto& M>
napi_value method(napi_env env, napi_callback_info info) {
    using Method = std::remove_cvref_t<decltype(M)>;
    using Args = typename Method::Args;
    using R = typename Method::Value;
    const log::OwnRecordsWritten records_written;  // the call's records are in the log when it returns
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto call = napi::get_args<Args::arity>(env, info);
        if (!call) return fail(std::move(call).error());
        auto native = napi::unwrap_native<Native>(env, call->self, Tag);
        if (!native) return fail(std::move(native).error());
        auto args = Args::read(env, call->argv.data());
        if (!args) return fail(std::move(args).error());
        auto share = handler_of(native.value()->sdk_handler);
        if (!share) return fail(std::move(share).error());
        if constexpr (streams<Method>()) {
            // The builder is made before the lock is taken, as JavaScript may
            // not run under it; without one the list is read whole.
            if (M.write == &write_js<R>) {
                auto written = napi::tape::stream_answer_list(
                    env, Method::Answer::json_desc(), json::list_desc<R>(), napi::tape::ListStream::kBatch,
                    [&](const json::ListSink& sink) {
                        typename Method::Answer answer{};
                        return M.call_streamed(*share.value(), args.value(), sink, answer);
                    });
                if (written) return std::move(*written);
            }
        }
        if constexpr (streams_record<Method>()) {
            if (M.write == &write_js<R> && M.take == &as_read<R>) {
                auto written = napi::tape::stream_answer_record<R>(
                    env, napi::tape::ListStream::kBatch, [&](const json::ListSink& sink, R& answer) {
                        return M.call_streamed(*share.value(), args.value(), sink, answer);
                    });
                if (written) return std::move(*written);
            }
        }
        // The call keeps its own share; the lock goes before any JavaScript value is made.
        Result<R> out = M.call(*share.value(), args.value());
        if (!out) return fail(std::move(out).error());
        return M.write(env, std::move(out).value());
    });
}

}  // namespace tellsar::addon
