// Test-only module: each function runs one conversion of the models and gives
// JavaScript its result or throws its error as the methods do.
#include <node_api.h>

#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/record.h"
#include "models/account.h"
#include "models/enums.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"
#include "napi/registry.h"

namespace {

using namespace tellsar;
using models::Account;

// A record with a field of every kind, for the generic writer and reader.
struct Leg {
    std::string id;
    std::optional<models::BSAction> side;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Leg::id>("id"),
            json::field<&Leg::side>("side"),
        };
        static constexpr json::RecordDesc desc{"Leg", fields};
        return desc;
    }
};

struct Sample {
    std::optional<std::string> text;
    int32_t count = 0;
    std::optional<double> price;
    std::optional<bool> flag;
    models::PriceType priceType = models::PriceType::Limit;
    std::optional<models::MarketType> marketType;
    std::optional<Leg> leg;
    std::optional<std::vector<Leg>> legs;
    std::optional<std::vector<models::TimeInForce>> durations;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Sample::text>("text"),
            json::field<&Sample::count>("count"),
            json::field<&Sample::price>("price"),
            json::field<&Sample::flag>("flag"),
            json::field<&Sample::priceType>("priceType"),
            json::field<&Sample::marketType>("marketType"),
            json::field<&Sample::leg>("leg"),
            json::field<&Sample::legs>("legs"),
            json::field<&Sample::durations>("durations"),
        };
        static constexpr json::RecordDesc desc{"Sample", fields};
        return desc;
    }
};

template <class F>
napi_value call(napi_env env, F&& body) {
    return napi::guarded(env, std::forward<F>(body));
}

template <class T>
Result<napi_value> optional_to_js(napi_env env, Result<std::optional<T>> r,
                                  Result<napi_value> (*make)(napi_env, const T&)) {
    if (!r) return fail(std::move(r).error());
    auto array = napi::new_array(env, r.value() ? 1 : 0);
    if (!array || !r.value()) return array;
    auto v = make(env, *r.value());
    if (!v) return v;
    if (auto e = napi::set_element(env, array.value(), 0, v.value()); !e) return fail(std::move(e).error());
    return array;
}

Result<napi_value> str_js(napi_env env, const std::string& s) { return napi::make_string(env, s); }
Result<napi_value> f64_js(napi_env env, const double& d) { return napi::make_f64(env, d); }
Result<napi_value> i32_js(napi_env env, const int32_t& i) { return napi::make_i32(env, i); }
Result<napi_value> i64_js(napi_env env, const int64_t& i) { return napi::make_f64(env, static_cast<double>(i)); }
Result<napi_value> bool_js(napi_env env, const bool& b) { return napi::make_bool(env, b); }
template <class E>
Result<napi_value> enum_js(napi_env env, const E& e) { return napi::make_string(env, models::variant_name(e)); }

// accountFromJs(value) -> the object login's array holds for the record read.
napi_value account_from_js(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto account = napi::from_js<models::Account>(env, args->argv[0]);
        if (!account) return fail(std::move(account).error());
        auto array = napi::to_js(env, std::vector<models::Account>{std::move(account).value()});
        if (!array) return array;
        napi_value first = nullptr;
        napi_get_element(env, array.value(), 0, &first);
        return first;
    });
}

// accountsFromJson(text) -> login's array of the account list in `text`.
napi_value accounts_from_json(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto text = napi::to_string(env, args->argv[0]);
        if (!text) return fail(std::move(text).error());
        json::Reader r(text.value());
        auto list = models::read_account_list(r);
        if (!list) return fail(json::read_failure(list.error()));
        if (auto e = r.finish(); !e) return fail(json::read_failure(e.error()));
        return napi::to_js(env, list.value());
    });
}

// readProperty(kind, object, key) -> [] when absent, [value] when present.
napi_value read_property(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<3>(env, info);
        if (!args) return fail(std::move(args).error());
        auto kind = napi::to_string(env, args->argv[0]);
        auto key = napi::to_string(env, args->argv[2]);
        if (!kind || !key) return fail(napi::status_error(napi_invalid_arg, "kind and key are strings"));
        napi_value o = args->argv[1];
        const std::string& k = key.value();
        const std::string& what = kind.value();
        if (what == "string") return optional_to_js(env, napi::get_string_property(env, o, k), str_js);
        if (what == "f64") return optional_to_js(env, napi::get_f64_property(env, o, k), f64_js);
        if (what == "i32") return optional_to_js(env, napi::get_i32_property(env, o, k), i32_js);
        if (what == "quantity") return optional_to_js(env, napi::get_quantity_property(env, o), i64_js);
        if (what == "bool") return optional_to_js(env, napi::get_bool_property(env, o, k), bool_js);
        if (what == "BSAction") return optional_to_js(env, napi::get_bs_action_property(env, o, k), enum_js<models::BSAction>);
        if (what == "TimeInForce") return optional_to_js(env, napi::get_time_in_force_property(env, o, k), enum_js<models::TimeInForce>);
        if (what == "OrderType") return optional_to_js(env, napi::get_order_type_property(env, o, k), enum_js<models::OrderType>);
        if (what == "MarketType") return optional_to_js(env, napi::get_market_type_property(env, o, k), enum_js<models::MarketType>);
        if (what == "PriceType") return optional_to_js(env, napi::get_price_type_property(env, o, k), enum_js<models::PriceType>);
        return fail(napi::status_error(napi_invalid_arg, "unknown kind " + what));
    });
}

// queryTypeFromJs(value) -> the variant's name.
napi_value query_type_from_js(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto q = napi::query_type_from_js(env, args->argv[0]);
        if (!q) return fail(std::move(q).error());
        return napi::make_string(env, models::variant_name(q.value()));
    });
}

// setProperty(kind, key, value) -> a new object with the one property written.
napi_value set_property(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<3>(env, info);
        if (!args) return fail(std::move(args).error());
        auto kind = napi::to_string(env, args->argv[0]);
        auto key = napi::to_string(env, args->argv[1]);
        if (!kind || !key) return fail(napi::status_error(napi_invalid_arg, "kind and key are strings"));
        auto object = napi::new_object(env);
        if (!object) return object;
        napi_value o = object.value(), v = args->argv[2];
        const std::string& k = key.value();
        const std::string& what = kind.value();
        Result<void> r = fail(napi::status_error(napi_invalid_arg, "unknown kind " + what));
        if (what == "optionalString") {
            auto s = napi::to_optional_string(env, v);
            if (!s) return fail(std::move(s).error());
            r = napi::set_optional_string_property(env, o, k, s.value());
        } else if (what == "timeRange") {
            napi_value open = nullptr, close = nullptr;
            napi_get_element(env, v, 0, &open);
            napi_get_element(env, v, 1, &close);
            auto a = napi::to_string(env, open);
            auto b = napi::to_string(env, close);
            if (!a || !b) return fail(napi::status_error(napi_invalid_arg, "two strings"));
            r = napi::set_time_range_property(env, o, k, a.value(), b.value());
        } else if (what == "MarketType") {
            auto m = napi::enum_from_js<models::MarketType>(env, v);
            if (!m) return fail(std::move(m).error());
            r = napi::set_market_type_property(env, o, k, m.value());
        }
        if (!r) return fail(std::move(r).error());
        return o;
    });
}

// sampleFromJson(text) -> the generic writer's object; sampleRoundTrip(object)
// -> the generic reader's record written back by the generic writer.
napi_value sample_from_json(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto text = napi::to_string(env, args->argv[0]);
        if (!text) return fail(std::move(text).error());
        auto sample = json::read_body<Sample>(text.value());
        if (!sample) return fail(std::move(sample).error());
        return napi::to_js(env, sample.value());
    });
}

napi_value sample_round_trip(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        auto sample = napi::from_js<Sample>(env, args->argv[0]);
        if (!sample) return fail(std::move(sample).error());
        return napi::to_js(env, sample.value());
    });
}

}  // namespace

// Further probe functions, each in its own file.
void register_order_models_probe(napi_env env, napi_value exports);
void register_notification_probe(napi_env env, napi_value exports);
void register_account_models_probe(napi_env env, napi_value exports);
void register_record_writer_probe(napi_env env, napi_value exports);

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) {
    const napi_property_descriptor functions[] = {
        {"accountFromJs", nullptr, account_from_js, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"accountsFromJson", nullptr, accounts_from_json, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"readProperty", nullptr, read_property, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"queryTypeFromJs", nullptr, query_type_from_js, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"setProperty", nullptr, set_property, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"sampleFromJson", nullptr, sample_from_json, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"sampleRoundTrip", nullptr, sample_round_trip, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
    };
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
    register_order_models_probe(env, exports);
    register_notification_probe(env, exports);
    register_account_models_probe(env, exports);
    register_record_writer_probe(env, exports);
    return exports;
}
