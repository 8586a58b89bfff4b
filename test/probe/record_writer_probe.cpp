// Probe functions of the generic JavaScript writer: a wide test record with
// nested records and lists of every kind, written by the fast road and by the
// property-by-property road, so that tests can hold the two side by side; a
// record of plain values (a notification) written by every road.
#include <node_api.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/record.h"
#include "models/enums.h"
#include "models/notification.h"
#include "models/order_record.h"
#include "models/positions.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/holder.h"
#include "napi/props.h"
#include "napi/record_args.h"
#include "napi/record_js.h"
#include "napi/record_tape.h"
#include "napi/registry.h"

namespace {

using namespace tellsar;

struct Part {
    std::string code;
    std::optional<int32_t> qty;
    std::optional<models::MarketType> market;
    std::optional<std::vector<std::string>> notes;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Part::code>("code"),
            json::field<&Part::qty>("qty"),
            json::field<&Part::market>("market"),
            json::field<&Part::notes>("notes"),
        };
        static constexpr json::RecordDesc desc{"Part", fields};
        return desc;
    }
};

struct Wide {
    std::string name;
    std::optional<std::string> note;
    int32_t count = 0;
    std::optional<int32_t> limit;
    double price = 0;
    std::optional<double> avg;
    bool open = false;
    std::optional<bool> held;
    models::BSAction side = models::BSAction::Buy;
    std::optional<models::OrderType> type;
    Part main;
    std::optional<Part> spare;
    std::vector<Part> parts;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<int32_t>> counts;
    std::optional<std::vector<double>> prices;
    std::optional<std::vector<models::PriceType>> priceTypes;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Wide::name>("name"),
            json::field<&Wide::note>("remark", "note"),
            json::field<&Wide::count>("count"),
            json::field<&Wide::limit>("limit"),
            json::field<&Wide::price>("price"),
            json::field<&Wide::avg>("avg"),
            json::field<&Wide::open>("open"),
            json::field<&Wide::held>("held"),
            json::field<&Wide::side>("side"),
            json::field<&Wide::type>("type"),
            json::field<&Wide::main>("main"),
            json::field<&Wide::spare>("spare"),
            json::field<&Wide::parts>("parts"),
            json::field<&Wide::tags>("tags"),
            json::field<&Wide::counts>("counts"),
            json::field<&Wide::prices>("prices"),
            json::field<&Wide::priceTypes>("priceTypes"),
        };
        static constexpr json::RecordDesc desc{"Wide", fields};
        return desc;
    }
};

// JavaScript names that are not plain identifiers.
struct Odd {
    std::optional<std::string> first;
    int32_t second = 0;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Odd::first>("first", "first \"name\"\\"),
            json::field<&Odd::second>("second", "2nd"),
        };
        static constexpr json::RecordDesc desc{"Odd", fields};
        return desc;
    }
};

// Optional fields whose keys must appear: null leaves them absent.
struct Keyed {
    std::optional<std::string> code;
    std::optional<int32_t> qty;
    std::optional<double> price;
    std::optional<Part> part;
    int32_t last = 0;

    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Keyed::code>("code").key_required(),
            json::field<&Keyed::qty>("qty").key_required(),
            json::field<&Keyed::price>("price").key_required(),
            json::field<&Keyed::part>("part").key_required(),
            json::field<&Keyed::last>("last"),
        };
        static constexpr json::RecordDesc desc{"Keyed", fields};
        return desc;
    }
};

// An answer holding only a list of Wide.
struct WideList {
    std::optional<std::vector<Wide>> wides;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {json::field<&WideList::wides>("wides")};
        static constexpr json::RecordDesc desc{"WideList", fields};
        return desc;
    }
};

Result<std::string> text_arg(napi_env env, napi_value value) { return napi::to_string(env, value); }

// The (kind, body) arguments of the writing probes, both strings.
Result<std::pair<std::string, std::string>> kind_and_body(napi_env env, napi_callback_info info) {
    auto args = napi::get_args<2>(env, info);
    if (!args) return fail(std::move(args).error());
    auto kind = text_arg(env, args->argv[0]);
    auto body = text_arg(env, args->argv[1]);
    if (!kind || !body) return fail(napi::status_error(napi_invalid_arg, "kind and body are strings"));
    return std::pair{std::move(kind).value(), std::move(body).value()};
}

Result<napi_value> pair(napi_env env, Result<napi_value> fast, Result<napi_value> each) {
    if (!fast) return fast;
    if (!each) return each;
    auto out = napi::new_array(env, 2);
    if (!out) return out;
    if (auto e = napi::set_element(env, out.value(), 0, fast.value()); !e) return fail(std::move(e).error());
    if (auto e = napi::set_element(env, out.value(), 1, each.value()); !e) return fail(std::move(e).error());
    return out;
}

// With `strict`, the fast road itself: a record it gives up on would pass
// unnoticed through the writer's fallback.
template <class T>
Result<napi_value> both_ways(napi_env env, const T& record, bool strict = false) {
    Result<napi_value> fast = napi::to_js(env, record);
    if (strict) {
        auto tape = napi::tape::record_to_js(env, T::json_desc(), &record);
        if (!tape) return fail(napi::status_error(napi_generic_failure, "the fast road was not taken"));
        fast = *tape;
    }
    return pair(env, std::move(fast), napi::record_to_js_each(env, T::json_desc(), &record));
}

template <class T>
Result<napi_value> both_ways(napi_env env, const std::vector<T>& list) {
    return pair(env, napi::to_js(env, list), napi::list_to_js_each(env, json::list_desc<std::vector<T>>(), &list));
}

template <class T>
Result<napi_value> record_both_ways(napi_env env, const std::string& body, bool strict = false) {
    auto r = json::read_body<T>(body);
    if (!r) return fail(std::move(r).error());
    return both_ways(env, r.value(), strict);
}

// writeBothWays(kind, body) -> [fast road's value, property-by-property road's
// value]; kind is "wide", "wides" (a bare array of Wide), "odd", "keyed" or
// "orders" (an intraday order answer). For "keyed" it fails when the fast
// road gives up.
napi_value write_both_ways(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = kind_and_body(env, info);
        if (!args) return fail(std::move(args).error());
        const auto& [kind, body] = args.value();
        const std::string& k = kind;
        if (k == "wide") return record_both_ways<Wide>(env, body);
        if (k == "odd") return record_both_ways<Odd>(env, body);
        if (k == "keyed") return record_both_ways<Keyed>(env, body, /*strict=*/true);
        if (k == "wides") {
            auto r = json::read_record_list<Wide>(body);
            if (!r) return fail(json::read_failure(r.error()));
            return both_ways(env, r.value());
        }
        if (k == "orders") {
            auto w = json::read_body<models::IntradayOrderRecordWrapper>(body,
                                                                         models::kStockAnswerPositions);
            if (!w) return fail(std::move(w).error());
            return both_ways(env, models::take_orders(std::move(w).value()));
        }
        return fail(napi::status_error(napi_invalid_arg, "unknown kind " + k));
    });
}

// The record's values made by each road, each taken strictly: [arguments
// road, tape road, property-by-property road].
template <class T>
Result<napi_value> every_road(napi_env env, const T& record) {
    const json::RecordDesc& desc = T::json_desc();
    auto by_args = napi::args::record_to_js(env, desc, &record);
    if (!by_args) return fail(napi::status_error(napi_generic_failure, "the arguments road was not taken"));
    if (!*by_args) return std::move(*by_args);
    auto by_tape = napi::tape::record_to_js(env, desc, &record);
    if (!by_tape) return fail(napi::status_error(napi_generic_failure, "the tape road was not taken"));
    if (!*by_tape) return std::move(*by_tape);
    auto each = napi::record_to_js_each(env, desc, &record);
    if (!each) return each;
    auto out = napi::new_array(env, 3);
    if (!out) return out;
    const napi_value values[3] = {by_args->value(), by_tape->value(), each.value()};
    for (uint32_t i = 0; i < 3; ++i)
        if (auto e = napi::set_element(env, out.value(), i, values[i]); !e) return fail(std::move(e).error());
    return out;
}

// writeEveryRoad(kind, body) -> the record of `body` written by each road
// (every_road); kind is "ack" or "mat" (a notification text) or "odd".
napi_value write_every_road(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = kind_and_body(env, info);
        if (!args) return fail(std::move(args).error());
        const auto& [kind, body] = args.value();
        if (kind == "odd") {
            auto r = json::read_body<Odd>(body);
            if (!r) return fail(std::move(r).error());
            return every_road(env, r.value());
        }
        auto event = models::parse_notification(body);
        if (!event) return fail(std::move(event).error());
        if (kind == "ack" && event->ack()) return every_road(env, *event->ack());
        if (kind == "mat" && event->mat()) return every_road(env, *event->mat());
        return fail(napi::status_error(napi_invalid_arg, "not a notification of kind " + kind));
    });
}

// The list of answer W, streamed in batches of `batch` (strictly: failing when
// the stream cannot be opened), or read whole and then written.
template <class W, class R>
Result<napi_value> list_road(napi_env env, const std::string& body, std::optional<size_t> batch,
                             R (*take)(W&&)) {
    if (batch) {
        auto written = napi::tape::stream_answer_list(
            env, W::json_desc(), json::list_desc<R>(), *batch, [&](const json::ListSink& sink) {
                W answer{};
                return json::read_body_streamed(body, answer, sink, models::kStockAnswerPositions);
            });
        if (!written) return fail(napi::status_error(napi_generic_failure, "the list did not stream"));
        return std::move(*written);
    }
    auto w = json::read_body<W>(body, models::kStockAnswerPositions);
    if (!w) return fail(std::move(w).error());
    return napi::to_js(env, take(std::move(w).value()));
}

// The answer record W with its list streamed in batches of `batch` (strictly),
// or read whole and then written.
template <class W>
Result<napi_value> record_road(napi_env env, const std::string& body, std::optional<size_t> batch) {
    if (batch) {
        auto written = napi::tape::stream_answer_record<W>(env, *batch, [&](const json::ListSink& sink, W& answer) {
            return json::read_body_streamed(body, answer, sink, models::kPositionAnswerPositions);
        });
        if (!written) return fail(napi::status_error(napi_generic_failure, "the list did not stream"));
        return std::move(*written);
    }
    auto w = json::read_body<W>(body, models::kPositionAnswerPositions);
    if (!w) return fail(std::move(w).error());
    return napi::to_js(env, w.value());
}

std::vector<Wide> take_wides(WideList&& w) { return w.wides ? std::move(*w.wides) : std::vector<Wide>{}; }

// listRoad(kind, body[, batch]) -> the list of an "orders" (intraday order)
// or "wides" answer, or the whole "positions" answer: its list streamed in
// batches of `batch` when it is given, else read whole and written.
napi_value list_road_probe(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<3>(env, info);
        if (!args) return fail(std::move(args).error());
        auto kind = text_arg(env, args->argv[0]);
        auto body = text_arg(env, args->argv[1]);
        if (!kind || !body) return fail(napi::status_error(napi_invalid_arg, "kind and body are strings"));
        std::optional<size_t> batch;
        napi_valuetype t = napi_undefined;
        napi_typeof(env, args->argv[2], &t);
        if (t != napi_undefined) {
            auto n = napi::to_i32(env, args->argv[2]);
            if (!n || n.value() < 1) return fail(napi::status_error(napi_invalid_arg, "batch is a positive integer"));
            batch = static_cast<size_t>(n.value());
        }
        if (kind.value() == "orders") return list_road<models::IntradayOrderRecordWrapper>(env, body.value(), batch, &models::take_orders);
        if (kind.value() == "wides") return list_road(env, body.value(), batch, &take_wides);
        if (kind.value() == "positions") return record_road<models::PositionResponse>(env, body.value(), batch);
        return fail(napi::status_error(napi_invalid_arg, "unknown kind " + kind.value()));
    });
}

// The record or list written by `road` alone, taken strictly: "args", "tape"
// or "each" (property by property).
Result<napi_value> one_road(napi_env env, const std::string& road, const json::RecordDesc* record,
                            const json::ListDesc* list, const void* value) {
    if (road == "each") return record ? napi::record_to_js_each(env, *record, value)
                                      : napi::list_to_js_each(env, *list, value);
    std::optional<Result<napi_value>> fast;
    if (road == "args" && record) fast = napi::args::record_to_js(env, *record, value);
    if (road == "tape") fast = record ? napi::tape::record_to_js(env, *record, value)
                                      : napi::tape::list_to_js(env, *list, value);
    if (!fast) return fail(napi::status_error(napi_generic_failure, "the " + road + " road was not taken"));
    return std::move(*fast);
}

// writeOneRoad(road, kind, body) -> `body` written by `road` alone (one_road);
// kind is "ack" (a notification text), "orders" (the list of an intraday
// order answer) or "positions" (the whole answer).
napi_value write_one_road(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<3>(env, info);
        if (!args) return fail(std::move(args).error());
        auto road = text_arg(env, args->argv[0]);
        auto kind = text_arg(env, args->argv[1]);
        auto body = text_arg(env, args->argv[2]);
        if (!road || !kind || !body)
            return fail(napi::status_error(napi_invalid_arg, "road, kind and body are strings"));
        if (kind.value() == "ack") {
            auto event = models::parse_notification(body.value());
            if (!event || !event->ack()) return fail(napi::status_error(napi_invalid_arg, "not an acknowledgement"));
            return one_road(env, road.value(), &models::AckObject::json_desc(), nullptr, event->ack());
        }
        if (kind.value() == "orders") {
            auto w = json::read_body<models::IntradayOrderRecordWrapper>(body.value(), models::kStockAnswerPositions);
            if (!w) return fail(std::move(w).error());
            const auto orders = models::take_orders(std::move(w).value());
            return one_road(env, road.value(), nullptr, &json::list_desc<std::decay_t<decltype(orders)>>(), &orders);
        }
        if (kind.value() == "positions") {
            auto w = json::read_body<models::PositionResponse>(body.value(), models::kPositionAnswerPositions);
            if (!w) return fail(std::move(w).error());
            return one_road(env, road.value(), &models::PositionResponse::json_desc(), nullptr, &w.value());
        }
        return fail(napi::status_error(napi_invalid_arg, "unknown kind " + kind.value()));
    });
}

// writeUnderPendingException(body) -> { pending, code, message }: an order
// answer written while an exception thrown before the writer is pending;
// `pending` tells whether that exception was still pending afterwards.
napi_value write_under_pending_exception(napi_env env, napi_callback_info info) {
    auto args = napi::get_args<1>(env, info);
    if (!args) return nullptr;
    auto body = text_arg(env, args->argv[0]);
    if (!body) return nullptr;
    auto w = json::read_body<models::IntradayOrderRecordWrapper>(body.value(), models::kStockAnswerPositions);
    if (!w) return nullptr;
    auto orders = models::take_orders(std::move(w).value());
    napi_throw_error(env, nullptr, "thrown before");
    auto written = napi::to_js(env, orders);
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    napi_value ignored = nullptr, out = nullptr, v = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
    napi_create_object(env, &out);
    napi_get_boolean(env, pending, &v);
    napi_set_named_property(env, out, "pending", v);
    if (!written) {
        napi_create_string_utf8(env, written.error().code.data(), written.error().code.size(), &v);
        napi_set_named_property(env, out, "code", v);
        napi_create_string_utf8(env, written.error().message.data(), written.error().message.size(), &v);
        napi_set_named_property(env, out, "message", v);
    }
    return out;
}

// writeCut(road, body[, held]) -> { done, array, thrown }: the list of Wide
// in `body` written by `road` ("tape", strictly, or "each") with its cut
// kept, into a holder (napi/holder.h) when `held` is true; `thrown` is the
// exception left pending, taken. On success done is the list's length and
// array its value.
napi_value write_cut(napi_env env, napi_callback_info info) {
    auto args = napi::get_args<3>(env, info);
    if (!args) return nullptr;
    auto road = text_arg(env, args->argv[0]);
    auto body = text_arg(env, args->argv[1]);
    if (!road || !body) return nullptr;
    auto r = json::read_record_list<Wide>(body.value());
    if (!r) return nullptr;
    napi_value into = nullptr;
    if (bool held = false; napi_get_value_bool(env, args->argv[2], &held) == napi_ok && held) {
        auto holder = napi::new_holder(env);
        if (!holder) return nullptr;
        into = *holder;
    }
    const json::ListDesc& desc = json::list_desc<std::vector<Wide>>();
    napi::ListCut cut;
    Result<napi_value> written = fail(Error{""});
    if (road.value() == "tape") {
        auto tape = napi::tape::list_to_js(env, desc, &r.value(), &cut, into);
        if (!tape) {
            napi_throw_error(env, nullptr, "the tape road was not taken");
            return nullptr;
        }
        written = std::move(*tape);
    } else {
        written = napi::list_to_js_each(env, desc, &r.value(), &cut, into);
    }
    if (written) cut = napi::ListCut{written.value(), r.value().size()};
    napi_value thrown = nullptr, out = nullptr, v = nullptr;
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (pending) napi_get_and_clear_last_exception(env, &thrown);
    napi_create_object(env, &out);
    napi_create_uint32(env, static_cast<uint32_t>(cut.done), &v);
    napi_set_named_property(env, out, "done", v);
    if (cut.array) napi_set_named_property(env, out, "array", cut.array);
    if (thrown) napi_set_named_property(env, out, "thrown", thrown);
    return out;
}

}  // namespace

// Called by the probe's module registration.
void register_record_writer_probe(napi_env env, napi_value exports) {
    const napi_property_descriptor functions[] = {
        {"writeBothWays", nullptr, write_both_ways, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"writeEveryRoad", nullptr, write_every_road, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"listRoad", nullptr, list_road_probe, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"writeOneRoad", nullptr, write_one_road, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"writeUnderPendingException", nullptr, write_under_pending_exception, nullptr, nullptr, nullptr,
         napi_enumerable, nullptr},
        {"writeCut", nullptr, write_cut, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
    };
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
}
