// The six order enum objects: plain objects mapping each variant name to its
// JavaScript value. Nothing reads them back; methods take the bare values.
#include <string>

#include "addon/classes.h"
#include "models/enums.h"
#include "napi/convert.h"
#include "napi/error.h"

namespace tellsar::addon {

namespace {

template <class E, bool Numbers = false>
Result<napi_value> define_enum(napi_env env) {
    using Info = models::EnumInfo<E>;
    napi_value object = nullptr;
    napi_status s = napi_create_object(env, &object);
    if (s != napi_ok) return fail(napi::status_error(s, "Failed to create napi object"));
    for (size_t i = 0; i < Info::variants.size(); ++i) {
        std::string_view name = Info::variants[i];
        auto value = Numbers ? napi::make_i32(env, static_cast<int32_t>(i)) : napi::make_string(env, name);
        if (!value) return fail(std::move(value).error());
        // Variant names are NUL-terminated literals.
        s = napi_set_named_property(env, object, name.data(), value.value());
        if (s != napi_ok)
            return fail(napi::status_error(s, "Failed to defined enum `" + std::string(Info::name) + "`"));
    }
    return object;
}

Result<napi_value> define_bs_action_enum(napi_env env) { return define_enum<models::BSAction>(env); }
Result<napi_value> define_time_in_force_enum(napi_env env) { return define_enum<models::TimeInForce>(env); }
Result<napi_value> define_order_type_enum(napi_env env) { return define_enum<models::OrderType>(env); }
Result<napi_value> define_price_type_enum(napi_env env) { return define_enum<models::PriceType>(env); }
Result<napi_value> define_market_type_enum(napi_env env) { return define_enum<models::MarketType>(env); }
Result<napi_value> define_query_type_enum(napi_env env) { return define_enum<models::QueryType, true>(env); }

}  // namespace

// The order enum objects are exported first, before the classes.
void register_enum_exports() {
    napi::register_export("BSAction", define_bs_action_enum);
    napi::register_export("TimeInForce", define_time_in_force_enum);
    napi::register_export("OrderType", define_order_type_enum);
    napi::register_export("PriceType", define_price_type_enum);
    napi::register_export("MarketType", define_market_type_enum);
    napi::register_export("QueryType", define_query_type_enum);
}

}  // namespace tellsar::addon
