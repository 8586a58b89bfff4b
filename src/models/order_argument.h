// The order that a program passes to placeOrder. It has no JSON form: it is
// only read from JavaScript, through the table below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"
#include "models/enums.h"

namespace tellsar::models {

struct Order {
    MarketType marketType = MarketType::Common;
    BSAction buySell = BSAction::Buy;
    std::string symbol;
    PriceType priceType = PriceType::Limit;
    std::optional<std::string> price;  // text; its form is checked by the order validation
    int64_t quantity = 0;
    TimeInForce timeInForce = TimeInForce::ROD;
    OrderType orderType = OrderType::Stock;

    friend bool operator==(const Order&, const Order&) = default;
};

// The JavaScript property table of Order, in reading order. `quantity` is a
// 64-bit integer that the record machinery has no kind for: its entry carries
// no JSON reader and must be read with a JavaScript field reader of its own.
// Never hand this table to a JSON reader.
const json::RecordDesc& order_js_desc();

}  // namespace tellsar::models
