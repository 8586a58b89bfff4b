// One order as the broker's order lists report it, and the two list answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "models/enums.h"
#include "models/order_responses.h"

namespace tellsar::models {

// Declaration order is binding: JavaScript property order, the order the
// JavaScript reader reads in, and the JSON array form.
struct OrderRecord {
    std::optional<std::string> workDate;
    std::optional<std::string> orderDate;
    std::optional<std::string> orderTime;
    std::optional<std::string> sysCode;
    std::optional<std::string> orderNo;
    std::optional<std::string> symbol;
    std::optional<BSAction> buySell;
    std::optional<std::string> market;
    MarketType marketType = MarketType::Common;
    PriceType priceType = PriceType::Limit;
    std::optional<TimeInForce> timeInForce;
    std::optional<OrderType> orderType;
    double orderPrice = 0;
    int32_t orgQty = 0;
    int32_t filledQty = 0;
    int32_t celQty = 0;
    bool canCancel = false;
    std::optional<std::string> errCode;
    std::optional<std::string> errMsg;
    std::optional<std::string> seqNo;
    std::optional<bool> isPreOrder;
    std::optional<std::string> preOrderNo;
    std::optional<double> avgPrice;
    std::optional<std::string> chgTime;
    std::optional<std::string> chgDate;

    static const json::RecordDesc& json_desc();
    friend bool operator==(const OrderRecord&, const OrderRecord&) = default;
};

// Answer of /api/Sdk/Order/IntradayOrders.
struct IntradayOrderRecordWrapper {
    std::optional<std::vector<OrderRecord>> intradayOrders;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Order/OrderHistory.
struct HistoryOrderRecordWrapper {
    std::optional<std::vector<OrderRecord>> historyOrders;
    static const json::RecordDesc& json_desc();
};

// One record at the cursor (object or array form).
Result<OrderRecord, json::JsonError> read_order_record(json::Reader& r);
// The value of "intradayOrders" / "historyOrders": null or an array of records.
Result<std::optional<std::vector<OrderRecord>>, json::JsonError> read_optional_order_record_list(
    json::Reader& r);

// Whole answer bodies; the order queries go on with an empty list when the
// wrapper holds none (see take_orders).

std::vector<OrderRecord> take_orders(IntradayOrderRecordWrapper&& w);
std::vector<OrderRecord> take_orders(HistoryOrderRecordWrapper&& w);

}  // namespace tellsar::models
