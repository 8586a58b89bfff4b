// The broker's answers to order validation, placement and modification.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"

namespace tellsar::models {

// Answer of /api/Sdk/Order/ValidateOrder: the text to sign (absent is read as
// the empty text by its users).
struct OrderValidationOutput {
    std::optional<std::string> orderData;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Order/PlaceOrder.
struct PlaceOrderResponse {
    std::string orderDate;
    std::string orderTime;
    std::string workDate;
    bool isPreOrder = false;
    std::string orderNo;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Order/ModifyPrice and /api/Sdk/Order/ModifyQuantity.
struct ModifiedResponse {
    std::string orderDate;
    std::string orderTime;
    static const json::RecordDesc& json_desc();
};

// Stock answers are read as a stream: a byte looked at counts in a position.
inline constexpr json::Positions kStockAnswerPositions = json::Positions::LookedAt;

// Whole answer bodies; failures read "Failed to read JSON: " + the reader's text.

}  // namespace tellsar::models
