/*
 * Field tables for the validation, placement and modification answers. Each is built once as a
 * constexpr static and lists its members in the struct's declaration order.
 */
#include "models/order_responses.h"

namespace tellsar::models {

const json::RecordDesc& OrderValidationOutput::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&OrderValidationOutput::orderData>("orderData"),
    };
    static constexpr json::RecordDesc desc{"OrderValidationOutput", fields};
    return desc;
}

const json::RecordDesc& PlaceOrderResponse::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&PlaceOrderResponse::orderDate>("orderDate"),
        json::field<&PlaceOrderResponse::orderTime>("orderTime"),
        json::field<&PlaceOrderResponse::workDate>("workDate"),
        json::field<&PlaceOrderResponse::isPreOrder>("isPreOrder"),
        json::field<&PlaceOrderResponse::orderNo>("orderNo"),
    };
    // desc is a constexpr static, so every call returns the same object, and the reference stays
    // valid for the life of the program.
    static constexpr json::RecordDesc desc{"PlaceOrderResponse", fields};
    return desc;
}

// One table serves the answers of both ModifyPrice and ModifyQuantity, which share this two-field
// shape.
const json::RecordDesc& ModifiedResponse::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&ModifiedResponse::orderDate>("orderDate"),
        json::field<&ModifiedResponse::orderTime>("orderTime"),
    };
    static constexpr json::RecordDesc desc{"ModifiedResponse", fields};
    return desc;
}

}  // namespace tellsar::models
