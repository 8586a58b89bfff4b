// The Stock methods that are one GET each: arguments, request and answer.
#pragma once

#include "addon/method_frame.h"
#include "models/order_record.h"
#include "models/order_record_js.h"

namespace tellsar::addon::stock {

using sdk::arg_key;
using sdk::fixed_key;
inline constexpr json::Positions kAnswers = models::kStockAnswerPositions;

inline constexpr auto kGetOrderResults = query<models::IntradayOrderRecordWrapper, arg::OptionalQueryType,
                                               arg::OptionalString>(
    "/api/Sdk/Order/IntradayOrders",
    {fixed_key("marketType", "0"), fixed_key("market", "0"), arg_key("queryType", 0), arg_key("symbol", 1)},
    models::take_orders, models::order_records_to_js, kAnswers);

}  // namespace tellsar::addon::stock
