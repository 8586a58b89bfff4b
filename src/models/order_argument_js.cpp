/*
 * Reads placeOrder's Order argument through record_from_js and Order's table, handing quantity,
 * which the table cannot read, to read_quantity.
 */
#include "models/order_argument_js.h"

#include "napi/convert.h"
#include "napi/record_js.h"

namespace tellsar::models {

namespace {

// out is the int64_t that emplace_quantity exposes; a failed conversion returns before writing, so
// out keeps its earlier value.
Result<void> read_quantity(napi_env env, napi_value value, void* out) {
    auto q = napi::to_i64(env, value);
    if (!q) return fail(std::move(q).error());
    *static_cast<int64_t*>(out) = q.value();
    return {};
}

constexpr napi::JsFieldReader kSpecial[] = {{"quantity", &read_quantity}};

}  // namespace

Result<Order> order_from_js(napi_env env, napi_value value) {
    Order out;
    if (auto r = napi::record_from_js(env, value, order_js_desc(), &out, kSpecial); !r)
        return fail(std::move(r).error());
    return out;
}

}  // namespace tellsar::models
