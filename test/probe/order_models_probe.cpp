// Probe functions of the order, fill and stock-information models: each reads
// a body or an object the way a Stock method will and gives JavaScript the
// method's result, or throws the method's error.
#include <node_api.h>

#include <string>
#include <utility>
#include <vector>

#include "models/fill_records.h"
#include "models/order_record.h"
#include "models/order_responses.h"
#include "models/stock_info.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"
#include "napi/registry.h"
#include "addon/stock_orders.h"
#include "probe_support.h"

namespace {

using namespace tellsar;
using namespace tellsar::models;
using probe::body_arg;
using probe::from_body;

// Takes the probe's single JavaScript argument. A failure from get_args is passed on as the
// probe's error.
Result<napi_value> first_arg(napi_env env, napi_callback_info info) {
    auto args = napi::get_args<1>(env, info);
    if (!args) return fail(std::move(args).error());
    return args->argv[0];
}

// Each adapter binds one wrapper type to its take_orders or take_fills overload. from_body
// receives it below as its second template argument, which takes the record list out of the parsed
// wrapper.
std::vector<OrderRecord> take_intraday(IntradayOrderRecordWrapper&& w) { return take_orders(std::move(w)); }
std::vector<OrderRecord> take_history(HistoryOrderRecordWrapper&& w) { return take_orders(std::move(w)); }
std::vector<FilledRecordOutput> take_filled(FilledRecordWrapper&& w) { return take_fills(std::move(w)); }
std::vector<FilledDetailOutput> take_details(FilledDetailWrapper&& w) { return take_fills(std::move(w)); }

// validationFromJson(body) -> the text to sign, or null when absent.
napi_value validation_from_json(napi_env env, napi_callback_info info) {
    // guarded turns a failed Result into a thrown JavaScript error, which is how the Stock method
    // reports it.
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto body = body_arg(env, info);
        if (!body) return fail(std::move(body).error());
        // The body is read with the same positions setting as the Stock answers, so a read failure
        // carries the same text.
        auto parsed = json::read_body<OrderValidationOutput>(body.value(), kStockAnswerPositions);
        if (!parsed) return fail(std::move(parsed).error());
        // An absent orderData gives null, not an empty string.
        if (!parsed->orderData) return napi::make_null(env);
        return napi::make_string(env, *parsed->orderData);
    });
}

// intradayOrdersReadOnly(body) -> the number of records read (the read
// without the JavaScript array, for the benchmark's split).
napi_value intraday_orders_read_only(napi_env env, napi_callback_info info) {
    using Orders = std::vector<OrderRecord>;
    // sole_list_field picks the wrapper's one list field of OrderRecord. count_streamed then
    // counts the records as they are read, without building the JavaScript array, which lets the
    // benchmark time the read apart from the conversion.
    return probe::count_streamed<IntradayOrderRecordWrapper, Orders>(
        env, info, json::sole_list_field(IntradayOrderRecordWrapper::json_desc(), json::list_desc<Orders>()));
}

// orderRecordRoundTrip(object) -> the object the generic writer makes of the
// record that the generic reader reads (as the order lists and modifyPrice do).
napi_value order_record_round_trip(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto value = first_arg(env, info);
        if (!value) return value;
        // The record is put in a one-element vector so that to_js takes the list path that the
        // order lists use. Element 0 of the resulting array is the single record written that way.
        auto record = napi::from_js<OrderRecord>(env, value.value());
        if (!record) return fail(std::move(record).error());
        std::vector<OrderRecord> one;
        one.push_back(std::move(record).value());
        auto array = napi::to_js(env, one);
        if (!array) return array;
        napi_value first = nullptr;
        napi_get_element(env, array.value(), 0, &first);
        return first;
    });
}

// orderFromJs(object) -> the Order read, as a plain object (price left off
// when absent, quantity as a number).
napi_value order_from_js_probe(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto value = first_arg(env, info);
        if (!value) return value;
        // OrderObject::read applies the same checks and errors as the Stock method's order
        // argument.
        auto order = addon::arg::OrderObject::read(env, value.value());
        if (!order) return fail(std::move(order).error());
        const Order& o = order.value();
        auto object = napi::new_object(env);
        if (!object) return object;
        napi_value out = object.value();
        // If making the value failed, set passes that error on; otherwise it sets the property on
        // out.
        auto set = [&](std::string_view key, Result<napi_value> made) -> Result<void> {
            if (!made) return fail(std::move(made).error());
            return napi::set_property(env, out, key, made.value());
        };
        // Every step runs in array order before any result is checked. An absent price leaves a
        // default Result<void>, which the loop below passes over as a success.
        Result<void> steps[] = {
            set("marketType", napi::make_string(env, variant_name(o.marketType))),
            set("buySell", napi::make_string(env, variant_name(o.buySell))),
            set("symbol", napi::make_string(env, o.symbol)),
            set("priceType", napi::make_string(env, variant_name(o.priceType))),
            o.price ? set("price", napi::make_string(env, *o.price)) : Result<void>{},
            set("quantity", napi::make_f64(env, static_cast<double>(o.quantity))),
            set("timeInForce", napi::make_string(env, variant_name(o.timeInForce))),
            set("orderType", napi::make_string(env, variant_name(o.orderType))),
        };
        // The first failing step in array order decides the thrown error, and the partly built
        // object is dropped.
        for (auto& s : steps)
            if (!s) return fail(std::move(s).error());
        return out;
    });
}

}  // namespace

// Called by the probe's module registration.
void register_order_models_probe(napi_env env, napi_value exports) {
    // Each JavaScript name maps to its handler. The from_body entries read the body as the given
    // type; the ones with a take_ function also turn the wrapper into its list before conversion.
    const napi_property_descriptor functions[] = {
        {"validationFromJson", nullptr, validation_from_json, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"placeOrderResponseFromJson", nullptr,
         from_body<PlaceOrderResponse>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"modifiedResponseFromJson", nullptr,
         from_body<ModifiedResponse>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"intradayOrdersFromJson", nullptr,
         from_body<IntradayOrderRecordWrapper, take_intraday>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"historyOrdersFromJson", nullptr,
         from_body<HistoryOrderRecordWrapper, take_history>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"intradayOrdersReadOnly", nullptr, intraday_orders_read_only, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"orderRecordRoundTrip", nullptr, order_record_round_trip, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"orderFromJs", nullptr, order_from_js_probe, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"filledRecordsFromJson", nullptr,
         from_body<FilledRecordWrapper, take_filled>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"filledDetailsFromJson", nullptr,
         from_body<FilledDetailWrapper, take_details>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"alertStocksFromJson", nullptr,
         from_body<AlertStockOutputWrapper, take_alert_stocks>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"stockStatusesFromJson", nullptr,
         from_body<StockStatusOutputWrapper, take_stock_statuses>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"shortResourceFromJson", nullptr,
         from_body<ShortResourceOutputWrapper, take_short_resource>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
        {"marginQuotaFromJson", nullptr,
         from_body<MarginShortQuotaOutputWrapper, take_margin_short_quota>,
         nullptr, nullptr, nullptr, napi_enumerable, nullptr},
    };
    // The count comes from the array's size, so an entry added above needs no other change.
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
}
