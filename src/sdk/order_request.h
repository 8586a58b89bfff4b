// The two bodies of the signed order exchange: the order request posted for
// validation, and the sign request posted to the action's endpoint.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "models/enums.h"

namespace tellsar::sdk {

enum class OrderAction : std::uint8_t { Place = 1, ChangeQuantity = 2, ChangePrice = 3 };

struct OrderRequest {
    std::optional<std::string> orderDate;
    std::string symbol;
    models::BSAction buySell = models::BSAction::Buy;
    models::MarketType marketType = models::MarketType::Common;
    models::OrderType orderType = models::OrderType::Stock;
    std::optional<models::TimeInForce> timeInForce;
    models::PriceType priceType = models::PriceType::Limit;
    double price = 0;  // null on the wire when not finite
    std::int64_t quantity = 0;
    std::string custDate;  // %Y%m%d
    std::string custTime;  // %H%M%S and milliseconds
    std::optional<bool> isPreOrder;
    std::optional<std::string> orderNo;
    OrderAction action = OrderAction::Place;
};

struct SignRequest {
    models::MarketType marketType = models::MarketType::Common;
    std::string signCode;
    std::int32_t signType = 2;
    std::optional<std::string> pkcs1;
    std::optional<std::string> pkcs7;
    std::optional<std::string> base64Data;
    std::string force = "N";
    std::optional<std::string> sales;
    std::optional<std::string> subAcct;
};

// Compact JSON, members in the order above, absent optional members left out.
std::string serialize_order_request(const OrderRequest& request);
std::string serialize_sign_request(const SignRequest& request);

// custDate and custTime of one reading of the local clock.
struct CustStamp {
    std::string date;  // "20261213"
    std::string time;  // "154501027"
};
CustStamp cust_stamp(const timespec& now);
CustStamp cust_stamp_now();

// A price text as a double, strictly: an optional sign, digits with an
// optional point (".5" and "5." included), an optional exponent, or
// inf/infinity/nan in any case; nothing around it. Fails with "cannot parse
// float from empty string" or "invalid float literal". Too large gives an
// infinity.
Result<double> parse_price_text(std::string_view text);

}  // namespace tellsar::sdk
