/*
 * Sends orders to the broker: place_order checks an Order locally and builds its OrderRequest, and
 * the two modify functions build theirs from an OrderRecord. Each request then goes through
 * signed_exchange, which posts it for validation, signs the returned orderData with the loaded
 * certificate through sign_order_data, and posts the signed request once to the action's endpoint.
 * When that last answer fails after the request went out, the failure is logged as a possibly
 * accepted order.
 */
#include "sdk/orders.h"

#include "cert/cert.h"
#include "cert/sign.h"
#include "common/debug_text.h"
#include "http/http.h"
#include "log/log.h"
#include "sdk/market.h"
#include "sdk/order_request.h"
#include "sdk/order_validation.h"

namespace tellsar::sdk {

namespace {

using models::ModifiedResponse;
using models::PlaceOrderResponse;

// Posts the order request, signs the broker's text and posts the signed
// request to `endpoint`; the caller holds the lock and has run the guard.
template <class Answer>
Result<Answer> signed_exchange(SdkHandler& handler, std::string_view account, const OrderRequest& request,
                               std::string_view endpoint) {
    auto validated = http::http_post_json(handler.client, "/api/Sdk/Order/ValidateOrder",
                                          serialize_order_request(request), account);
    // A failure here comes before anything was signed or sent to the action's endpoint, so nothing
    // is logged.
    if (!validated) return fail(std::move(validated).error());
    auto validation = json::read_body<models::OrderValidationOutput>(validated->body, models::kStockAnswerPositions);
    if (!validation) return fail(std::move(validation).error());

    auto signed_data = sign_order_data(handler, validation->orderData);
    if (!signed_data) return fail(std::move(signed_data).error());

    SignRequest sign;
    sign.marketType = request.marketType;
    sign.signCode = std::move(signed_data->sign_code);
    sign.pkcs7 = std::move(signed_data->signature);
    sign.subAcct = "N";
    bool sent = false;
    long status = 0;
    // The call fills sent and status; sent is what tells below whether the broker may hold the
    // signed request.
    auto done = http::http_post_once(handler.client, endpoint, serialize_sign_request(sign), account, sent, &status);
    // A transport failure and an answer that does not read both end as a failed answer.
    Result<Answer> answer = done ? json::read_body<Answer>(done->body, models::kStockAnswerPositions)
                                 : Result<Answer>(fail(std::move(done).error()));
    if (!answer && sent) {
        // The broker may have taken the signed request whatever came back.
        // Say so where a program's operator will look before retrying, and
        // whether an answer of another status came or none could be read.
        std::string message = "The answer of " + std::string(endpoint);
        // Status 0 or 200 means no status came or the body could not be read; a status of 500
        // reads as "came with status 500".
        message += status == 0 || status == 200 ? std::string(" did not read")
                                                : " came with status " + std::to_string(status);
        message += "; the order may have been accepted: symbol " + quote_debug(request.symbol);
        if (request.orderNo) message += ", orderNo " + quote_debug(*request.orderNo);
        message += ". Check the order list before retrying. " + answer.error().message;
        TLOG(Error, kOrderLogTarget, message);
    }
    // The failure is returned as well as logged, and the log line ends with the same error
    // message.
    return answer;
}

// The order request of a modification, from the record the caller handed back.
OrderRequest modification_request(const models::OrderRecord& record, const CustStamp& stamp) {
    // Dereferences symbol and buySell unchecked, so require_symbol_and_side must pass first;
    // priceType, price, quantity and action are left to the caller.
    OrderRequest r;
    r.orderDate = record.orderDate;
    r.symbol = *record.symbol;
    r.buySell = *record.buySell;
    r.marketType = record.marketType;
    // A record without an orderType is sent as a Stock order.
    r.orderType = record.orderType.value_or(models::OrderType::Stock);
    r.timeInForce = record.timeInForce;
    r.custDate = stamp.date;
    r.custTime = stamp.time;
    r.isPreOrder = record.isPreOrder;
    r.orderNo = record.orderNo;
    return r;
}

Result<void> require_symbol_and_side(const models::OrderRecord& record) {
    if (!record.symbol) return fail("Symbol is required");
    if (!record.buySell) return fail("Buy/Sell action is required");
    return {};
}

}  // namespace

Result<SignedOrderData> sign_order_data(const SdkHandler& handler,
                                        const std::optional<std::string>& order_data) {
    // Fails before signing when no certificate is loaded, so the second post of signed_exchange is
    // never made.
    if (!handler.certificate) return fail("No certificate loaded: log in first");
    SignedOrderData out;
    out.sign_code = cert::cert_serial_hex(*handler.certificate);
    // The placeholder is replaced before signing, so the signature covers the text with the
    // national ID in it.
    const std::string text = replace_idno_placeholder(order_data.value_or(std::string()), handler.client.national_id);
    auto signature = cert::sign_text(*handler.certificate, text);
    if (!signature) return fail(std::move(signature).error());
    out.signature = std::move(signature).value();
    return out;
}

Result<PlaceOrderResponse> place_order(SdkHandler& handler, std::string_view account,
                                       const models::Order& order) {
    // The local rules run before the stamp or price are made; the error carries text(), so
    // QuantityUnitError with 1500 ends with 1500.
    if (auto valid = validate_order(order.symbol, order.quantity, order.marketType, order.priceType, order.price);
        !valid)
        return fail(valid.error().to_error());

    const CustStamp stamp = cust_stamp_now();
    // A non-Limit order has no price, so "0" is parsed and sent in its place.
    auto price = parse_price_text(order.price.value_or("0"));
    if (!price) return fail(std::move(price).error());  // the validation lets only decimals through

    OrderRequest request;
    request.symbol = order.symbol;
    request.buySell = order.buySell;
    request.marketType = order.marketType;
    request.orderType = order.orderType;
    request.timeInForce = order.timeInForce;
    request.priceType = order.priceType;
    request.price = price.value();
    request.quantity = order.quantity;
    request.custDate = stamp.date;
    request.custTime = stamp.time;
    request.action = OrderAction::Place;
    return signed_exchange<PlaceOrderResponse>(
        handler, account, request, "/api/Sdk/Order/PlaceOrder");
}

Result<ModifiedResponse> modify_order_price(SdkHandler& handler, std::string_view account,
                                            const models::OrderRecord& record, std::string_view price_text,
                                            models::PriceType price_type) {
    const CustStamp stamp = cust_stamp_now();
    if (auto ok = require_symbol_and_side(record); !ok) return fail(std::move(ok).error());
    // The new price is not run through validate_order; parse_price_text alone decides whether it
    // is accepted.
    auto price = parse_price_text(price_text);
    if (!price) return fail(std::move(price).error());

    OrderRequest request = modification_request(record, stamp);
    request.priceType = price_type;
    request.price = price.value();
    // The quantity sent is the record's orgQty unchanged.
    request.quantity = record.orgQty;
    request.action = OrderAction::ChangePrice;
    return signed_exchange<ModifiedResponse>(
        handler, account, request, "/api/Sdk/Order/ModifyPrice");
}

Result<ModifiedResponse> modify_order_quantity(SdkHandler& handler, std::string_view account,
                                               const models::OrderRecord& record, std::int64_t quantity) {
    const CustStamp stamp = cust_stamp_now();
    if (auto ok = require_symbol_and_side(record); !ok) return fail(std::move(ok).error());

    OrderRequest request = modification_request(record, stamp);
    // Price type and price are kept from the record; only the quantity changes, and it skips the
    // local quantity rules place_order applies.
    request.priceType = record.priceType;
    request.price = record.orderPrice;
    request.quantity = quantity;
    request.action = OrderAction::ChangeQuantity;
    return signed_exchange<ModifiedResponse>(
        handler, account, request, "/api/Sdk/Order/ModifyQuantity");
}

}  // namespace tellsar::sdk
