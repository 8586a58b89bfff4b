// The local checks placeOrder runs before it sends anything, and their errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "models/enums.h"

namespace tellsar::sdk {

class OrderValidationError {
public:
    // In ordinal order; only a few are raised by validate_order, the others
    // keep their texts for the broker's vocabulary.
    enum class Kind : std::uint8_t {
        APCodeError,
        BuySellError,
        TradeError,
        PriceFlagError,
        BSFlagError,
        QuantityError,
        QuantitySmallerThanZeroError,
        StockQuantityExceedLimit,      // value
        OddStockQuantityExceedLimit,   // value
        EmgStockQuantityExceedLimit,   // value
        QuantityUnitError,             // value
        AfterMarketPriceFlagError,
        PriceFormatError,              // text
        PriceNotNoneError,
        EmgPriceFlagError,
        EmgTradeError,
        ModifyPriceBSFlagError,
        ModifyPricePriceFlagMarketChangeToOtherError,
        ModifyPricePriceFlagOtherChangeToMarketError,
        ModifyPricePriceFlagChangeToSameError,
        ModifyPricePriceChangeToSameError,
        UnsupportedUndefinedError,
        FieldEmptyError,               // text (the field name, never shown)
    };

    OrderValidationError() = default;  // for Result's storage
    static OrderValidationError of(Kind kind) { return {kind, 0, {}}; }
    static OrderValidationError quantity(Kind kind, std::int64_t value) { return {kind, value, {}}; }
    static OrderValidationError price_format(std::string price) {
        return {Kind::PriceFormatError, 0, std::move(price)};
    }
    static OrderValidationError field_empty(std::string field_name) {
        return {Kind::FieldEmptyError, 0, std::move(field_name)};
    }

    Kind kind() const { return kind_; }
    std::int64_t value() const { return value_; }
    const std::string& text_payload() const { return text_; }

    std::string text() const;
    // Variant name and payload field, e.g. QuantityUnitError { value: 1500 }.
    std::string debug_string() const;

    Error to_error() const { return Error{text()}; }
    operator Error() const { return to_error(); }

private:
    OrderValidationError(Kind kind, std::int64_t value, std::string text)
        : kind_(kind), value_(value), text_(std::move(text)) {}

    Kind kind_ = Kind::APCodeError;
    std::int64_t value_ = 0;
    std::string text_;
};

inline std::string display_order_validation_error(const OrderValidationError& e) { return e.text(); }

// The first rule the order breaks: an empty symbol, a quantity below 1 or
// unfit for the market, a price unfit for the price type.
Result<void, OrderValidationError> validate_order(std::string_view symbol, std::int64_t quantity,
                                                  models::MarketType market, models::PriceType price_type,
                                                  const std::optional<std::string>& price);

}  // namespace tellsar::sdk
