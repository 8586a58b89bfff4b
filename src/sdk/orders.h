// placeOrder, modifyPrice and modifyVolume: the order request is posted for
// validation, the broker's text is signed, and the signed request is posted to
// the action's endpoint, all under the handler's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "models/order_argument.h"
#include "models/order_record.h"
#include "models/order_responses.h"
#include "sdk/handler.h"

namespace tellsar::sdk {

inline constexpr std::string_view kOrderLogTarget = "core_sdk::tellsar::tellsar_sdk";

// The certificate code and the signature of the validation answer's text,
// "{{idno}}" replaced by the national ID (an absent text is signed empty).
struct SignedOrderData {
    std::string sign_code;
    std::string signature;
};
Result<SignedOrderData> sign_order_data(const SdkHandler& handler,
                                        const std::optional<std::string>& order_data);

// The method bodies: the caller holds the handler's lock, across both posts
// and the signing, and has passed the login guard for `account`.
Result<models::PlaceOrderResponse> place_order(SdkHandler& handler, std::string_view account,
                                               const models::Order& order);
Result<models::ModifiedResponse> modify_order_price(SdkHandler& handler, std::string_view account,
                                                    const models::OrderRecord& record,
                                                    std::string_view price_text,
                                                    models::PriceType price_type);
Result<models::ModifiedResponse> modify_order_quantity(SdkHandler& handler, std::string_view account,
                                                       const models::OrderRecord& record,
                                                       std::int64_t quantity);

}  // namespace tellsar::sdk
