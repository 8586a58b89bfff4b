/*
 * Builds the JavaScript property table of Order. Every member comes from json::field except
 * quantity, whose entry is put together by hand around type-erased accessors that reach
 * Order::quantity through a void pointer.
 */
#include "models/order_argument.h"

namespace tellsar::models {

namespace {

// Each accessor casts its argument to Order, so the pointer handed in must point at an Order;
// reset restores the same 0 that a new Order starts with.
const void* get_quantity(const void* record) { return &static_cast<const Order*>(record)->quantity; }
void* emplace_quantity(void* record) { return &static_cast<Order*>(record)->quantity; }
void reset_quantity(void* record) { static_cast<Order*>(record)->quantity = 0; }

constexpr json::FieldDesc quantity_field() {
    json::FieldDesc f{};
    f.key = "quantity";
    f.js_name = "quantity";
    f.kind = json::FieldKind::F64;  // never used: the JavaScript reader replaces it
    f.required = true;
    f.get = &get_quantity;
    f.emplace = &emplace_quantity;
    f.reset = &reset_quantity;
    return f;
}

}  // namespace

const json::RecordDesc& order_js_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&Order::marketType>("marketType"),
        json::field<&Order::buySell>("buySell"),
        json::field<&Order::symbol>("symbol"),
        json::field<&Order::priceType>("priceType"),
        json::field<&Order::price>("price"),
        quantity_field(),
        json::field<&Order::timeInForce>("timeInForce"),
        json::field<&Order::orderType>("orderType"),
    };
    static constexpr json::RecordDesc desc{"Order", fields};
    return desc;
}

}  // namespace tellsar::models
