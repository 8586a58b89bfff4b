// The Stock methods of the signed order exchange: placeOrder, modifyPrice and
// modifyVolume on the method frame.
#pragma once

#include "addon/method_frame.h"
#include "models/order_argument.h"
#include "models/order_record.h"
#include "models/order_responses.h"
#include "sdk/orders.h"

namespace tellsar::addon {

namespace arg {

// Properties read in declaration order; "quantity" is any number, cut toward
// zero like a Quantity argument.
struct OrderObject {
    using type = models::Order;
    static Result<void> read_quantity(napi_env env, napi_value value, void* out) {
        auto q = napi::to_i64(env, value);
        if (!q) return fail(std::move(q).error());
        *static_cast<int64_t*>(out) = q.value();
        return {};
    }
    static constexpr napi::JsFieldReader kSpecial[] = {{"quantity", &read_quantity}};
    static Result<type> read(napi_env env, napi_value v) {
        type out;
        if (auto r = napi::record_from_js(env, v, models::order_js_desc(), &out, kSpecial); !r)
            return fail(std::move(r).error());
        return out;
    }
};

struct OrderRecordObject {
    using type = models::OrderRecord;
    static Result<type> read(napi_env env, napi_value v) { return napi::from_js<models::OrderRecord>(env, v); }
};

struct PriceTypeName {
    using type = models::PriceType;
    static Result<type> read(napi_env env, napi_value v) { return napi::enum_from_js<models::PriceType>(env, v); }
};

// A number as a 64-bit integer: fractions cut toward zero, not finite gives 0.
struct Quantity {
    using type = std::int64_t;
    static Result<type> read(napi_env env, napi_value v) { return napi::to_i64(env, v); }
};

}  // namespace arg

namespace stock {

inline Result<models::PlaceOrderResponse> place_order(sdk::SdkHandler& h, const MethodArgs<arg::OrderObject>& a) {
    return sdk::place_order(h, a.account.account, a.get<0>());
}

inline Result<models::ModifiedResponse> modify_price(
    sdk::SdkHandler& h, const MethodArgs<arg::OrderRecordObject, arg::RequiredString, arg::PriceTypeName>& a) {
    return sdk::modify_order_price(h, a.account.account, a.get<0>(), a.get<1>(), a.get<2>());
}

inline Result<models::ModifiedResponse> modify_volume(
    sdk::SdkHandler& h, const MethodArgs<arg::OrderRecordObject, arg::Quantity>& a) {
    return sdk::modify_order_quantity(h, a.account.account, a.get<0>(), a.get<1>());
}

inline constexpr auto kPlaceOrder = custom(place_order);
inline constexpr auto kModifyPrice = custom(modify_price);
inline constexpr auto kModifyVolume = custom(modify_volume);

}  // namespace stock

}  // namespace tellsar::addon
