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
#include "addon/method_frame.h"
#include "sdk/market.h"

namespace {

using namespace tellsar;
using models::Account;

// A record with a field of every kind, for the generic writer and reader.
struct Leg {
    std::string id;
    std::optional<models::BSAction> side;
    // json_desc returns a function-local static descriptor, so each call hands back the same
    // object. The generic reader and writer walk its field table, which pairs each member with its
    // JSON key.
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Leg::id>("id"),
            json::field<&Leg::side>("side"),
        };
        // desc points at the fields array, which is also static, so the reference returned
        // outlives the call.
        static constexpr json::RecordDesc desc{"Leg", fields};
        return desc;
    }
};

// Sample puts several kinds of field in one record: required members with defaults (count 0,
// priceType Limit), optional scalars, an optional enum, a nested Leg, a list of Leg and a list of
// enums. One body can then exercise each kind in the generic reader and writer.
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

// Every probe function in this file passes its body through here, so all of them share
// napi::guarded's handling of the returned Result.
template <class F>
napi_value call(napi_env env, F&& body) {
    return napi::guarded(env, std::forward<F>(body));
}

// [] when the property is absent (undefined or missing), else [the value
// converted by Convert and written back by Make].
template <class Convert, class Make>
Result<napi_value> read_present(napi_env env, napi_value object, std::string_view key, Convert convert,
                                Make make) {
    // The lookup has three outcomes, kept apart. A failed lookup fails the call. An absent
    // property gives a new empty array. Only a present value reaches convert.
    auto present = napi::get_present_property(env, object, key);
    if (!present) return fail(std::move(present).error());
    if (!present.value()) return napi::new_array(env, 0);
    // A present value that convert rejects fails the whole call; it does not read as absent.
    auto converted = convert(env, *present.value());
    if (!converted) return fail(std::move(converted).error());
    auto array = napi::new_array(env, 1);
    if (!array) return array;
    // The converted value is written back through make, so the test sees what the reader produced.
    // For example, an i32 read of 3 comes back as [3].
    auto v = make(env, converted.value());
    if (!v) return v;
    if (auto e = napi::set_element(env, array.value(), 0, v.value()); !e) return fail(std::move(e).error());
    return array;
}

// The int64 goes back to JavaScript as a double. Magnitudes above 2^53 therefore round, e.g.
// 9007199254740993 arrives as 9007199254740992.
Result<napi_value> i64_js(napi_env env, int64_t i) { return napi::make_f64(env, static_cast<double>(i)); }
// Enums are written as the string from models::variant_name, so the enum kinds come back as names,
// not numbers.
template <class E>
Result<napi_value> enum_js(napi_env env, E e) { return napi::make_string(env, models::variant_name(e)); }
// This wraps enum_from_js in the (env, value) shape that read_present expects for its convert
// argument.
template <class E>
Result<E> enum_value(napi_env env, napi_value v) { return napi::enum_from_js<E>(env, v); }

// accountFromJs(value) -> the object login's array holds for the record read.
napi_value account_from_js(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        // The account is read from the JavaScript object, then wrapped in a one-element vector and
        // written with the list writer. The object returned is therefore the one the list path
        // builds, not the output of a single-record writer.
        auto account = napi::from_js<models::Account>(env, args->argv[0]);
        if (!account) return fail(std::move(account).error());
        auto array = napi::to_js(env, std::vector<models::Account>{std::move(account).value()});
        if (!array) return array;
        napi_value first = nullptr;
        // Element 0 is the object of the only account in the vector.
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
        // The reader works over the argument's text. The account list is read first, and
        // r.finish() then runs on the same reader. A failure from either step becomes an error
        // through json::read_failure.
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
        // Both conversions are checked together, so a non-string kind or key gives the same
        // invalid-argument error.
        if (!kind || !key) return fail(napi::status_error(napi_invalid_arg, "kind and key are strings"));
        napi_value o = args->argv[1];
        const std::string& k = key.value();
        const std::string& what = kind.value();
        if (what == "string") return read_present(env, o, k, napi::to_string, napi::make_string);
        if (what == "f64") return read_present(env, o, k, napi::to_f64, napi::make_f64);
        if (what == "i32") return read_present(env, o, k, napi::to_i32, napi::make_i32);
        // This kind ignores the key argument and always reads the property named "quantity". It
        // converts the value to int64 and writes it back through i64_js.
        if (what == "quantity") return read_present(env, o, "quantity", napi::to_i64, i64_js);
        if (what == "bool") return read_present(env, o, k, napi::to_bool, napi::make_bool);
        if (what == "BSAction") return read_present(env, o, k, enum_value<models::BSAction>, enum_js<models::BSAction>);
        if (what == "TimeInForce")
            return read_present(env, o, k, enum_value<models::TimeInForce>, enum_js<models::TimeInForce>);
        if (what == "OrderType") return read_present(env, o, k, enum_value<models::OrderType>, enum_js<models::OrderType>);
        if (what == "MarketType")
            return read_present(env, o, k, enum_value<models::MarketType>, enum_js<models::MarketType>);
        if (what == "PriceType") return read_present(env, o, k, enum_value<models::PriceType>, enum_js<models::PriceType>);
        // A kind that matches no branch, such as "int", fails with "unknown kind int".
        return fail(napi::status_error(napi_invalid_arg, "unknown kind " + what));
    });
}

// queryTypeFromJs(value) -> the variant's name.
napi_value query_type_from_js(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        // The conversion itself is addon::query_type_from_js. The probe reports only the resulting
        // variant's name.
        auto q = addon::query_type_from_js(env, args->argv[0]);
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
        // A fresh object is made before the kind is checked. On any failure it is simply dropped,
        // and the error is returned instead.
        auto object = napi::new_object(env);
        if (!object) return object;
        napi_value o = object.value(), v = args->argv[2];
        const std::string& k = key.value();
        const std::string& what = kind.value();
        // r starts out as the unknown-kind failure, and only a matching branch overwrites it. A
        // kind that matches no branch therefore reaches the final check carrying this error.
        Result<void> r = fail(napi::status_error(napi_invalid_arg, "unknown kind " + what));
        if (what == "optionalString") {
            // A nullish value gives an empty optional and is written as null; a string is written
            // as itself. For example, ("optionalString", "a", undefined) gives {a: null}.
            auto s = napi::to_string_or_nullish(env, v);
            if (!s) return fail(std::move(s).error());
            auto made = s.value() ? napi::make_string(env, *s.value()) : napi::make_null(env);
            if (!made) return made;
            r = napi::set_property(env, o, k, made.value());
        } else if (what == "timeRange") {
            // The value is read as a two-element array, e.g. ["09:00", "13:30"]. Element 0 becomes
            // the first string and element 1 the second, and the pair is written through the
            // sdk::TimeRange converter.
            napi_value open = nullptr, close = nullptr;
            napi_get_element(env, v, 0, &open);
            napi_get_element(env, v, 1, &close);
            auto a = napi::to_string(env, open);
            auto b = napi::to_string(env, close);
            if (!a || !b) return fail(napi::status_error(napi_invalid_arg, "two strings"));
            auto range = napi::to_js(env, sdk::TimeRange{a.value(), b.value()});
            if (!range) return range;
            r = napi::set_property(env, o, k, range.value());
        } else if (what == "MarketType") {
            // The value must be accepted by enum_from_js. It is written back as its variant name,
            // not as the value passed in.
            auto m = napi::enum_from_js<models::MarketType>(env, v);
            if (!m) return fail(std::move(m).error());
            auto name = napi::make_string(env, models::variant_name(m.value()));
            if (!name) return name;
            r = napi::set_property(env, o, k, name.value());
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
        // The text is parsed by Sample's descriptor, and the record is then written with the
        // generic writer.
        auto sample = json::read_body<Sample>(text.value());
        if (!sample) return fail(std::move(sample).error());
        return napi::to_js(env, sample.value());
    });
}

napi_value sample_round_trip(napi_env env, napi_callback_info info) {
    return call(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<1>(env, info);
        if (!args) return fail(std::move(args).error());
        // The object is read into a Sample and written straight back, so a test can compare what
        // went in with what came out.
        auto sample = napi::from_js<Sample>(env, args->argv[0]);
        if (!sample) return fail(std::move(sample).error());
        return napi::to_js(env, sample.value());
    });
}

}  // namespace

// Further probe functions, each in its own file.
void register_order_models_probe(napi_env env, napi_value exports);
// Each of these registration functions adds its own functions to the same exports object.
void register_notification_probe(napi_env env, napi_value exports);
void register_account_models_probe(napi_env env, napi_value exports);
void register_record_writer_probe(napi_env env, napi_value exports);

// Node looks up napi_register_module_v1 when it loads a Node-API addon. Default visibility keeps
// the symbol exported even when other symbols are hidden.
extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) {
    // Each descriptor supplies only a method. napi_enumerable makes the function appear when the
    // exports are enumerated, e.g. by Object.keys.
    const napi_property_descriptor functions[] = {
        {"accountFromJs", nullptr, account_from_js, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"accountsFromJson", nullptr, accounts_from_json, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"readProperty", nullptr, read_property, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"queryTypeFromJs", nullptr, query_type_from_js, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"setProperty", nullptr, set_property, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"sampleFromJson", nullptr, sample_from_json, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"sampleRoundTrip", nullptr, sample_round_trip, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
    };
    // The count is the array's length, seven here. This file's table is defined first, and each
    // further probe then adds to exports in the order shown.
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
    register_order_models_probe(env, exports);
    register_notification_probe(env, exports);
    register_account_models_probe(env, exports);
    register_record_writer_probe(env, exports);
    return exports;
}
