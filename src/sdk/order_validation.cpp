/*
 * Checks an order's symbol, quantity and price locally and turns each broken rule into an
 * OrderValidationError, whose messages come from one table indexed by Kind. validate_order returns
 * the first rule broken, testing the symbol, then the quantity against its market, then the price
 * against its price type. text() gives the message with any quantity or price appended, and
 * debug_string() gives the variant name with its payload.
 */
#include "sdk/order_validation.h"

#include "common/debug_text.h"

namespace tellsar::sdk {

namespace {

using Kind = OrderValidationError::Kind;
using models::MarketType;
using models::PriceType;

// One row per Kind: name feeds debug_string() and text feeds text().
struct KindText {
    std::string_view name;
    std::string_view text;  // the value, when the variant has one, follows
};

// Rows are indexed by the Kind's ordinal, so their order must match the enum's exactly.
constexpr KindText kKinds[] = {
    {"APCodeError", "O00001: must use valid apCode"},
    {"BuySellError", "O00002: must use valid buySell"},
    {"TradeError", "O00003: must use valid trade"},
    {"PriceFlagError", "O00004: must use valid priceFlag"},
    {"BSFlagError", "O00005: must use valid bsFlag"},
    {"QuantityError", "O00006: quantity value error"},
    {"QuantitySmallerThanZeroError", "O00007: quantity must > 0"},
    {"StockQuantityExceedLimit", "O00008: quantity must <= 499, your input is "},
    {"OddStockQuantityExceedLimit", "O00009: quantity must <= 999, your input is "},
    {"EmgStockQuantityExceedLimit", "O00010: quantity must <= 499000, your input is "},
    {"QuantityUnitError",
     "O00011: quantity must be in multiples of 1000, or any value under 1000, your input is "},
    {"AfterMarketPriceFlagError", "O00012: In after market, priceFlag can only be Limit"},
    {"PriceFormatError", "O00013: price must be valid float format, your input is "},
    {"PriceNotNoneError", "O00014: price should be None if priceFlag not Limit"},
    {"EmgPriceFlagError", "O00015: priceFlag can only be Limit if apCode is Emg"},
    {"EmgTradeError", "O00016: Trade can only be Limit if apCode is Emg"},
    {"ModifyPriceBSFlagError", "O00017: bsFlag must be ROD"},
    {"ModifyPricePriceFlagMarketChangeToOtherError",
     "O00018: When priceFlag = MarketPrice cannot change others"},
    {"ModifyPricePriceFlagOtherChangeToMarketError", "O00019: Cannot change priceFlag to MarketPrice"},
    {"ModifyPricePriceFlagChangeToSameError", "O00020: Cannot change to same priceFlag"},
    {"ModifyPricePriceChangeToSameError", "O00021: Cannot change to same price"},
    {"UnsupportedUndefinedError", "O00022: No UnSupported or UnDefined type"},
    {"FieldEmptyError", "Symbol should not be null and empty. Please recheck the symbol input."},
};
// Ties the row count to the last enumerator, so a Kind added before FieldEmptyError without a row
// fails to compile; rows out of order still compile.
static_assert(std::size(kKinds) == static_cast<size_t>(Kind::FieldEmptyError) + 1);

// These are the four kinds whose value_ holds the rejected quantity, which text() appends and
// debug_string() shows.
bool has_quantity(Kind k) {
    return k == Kind::StockQuantityExceedLimit || k == Kind::OddStockQuantityExceedLimit ||
           k == Kind::EmgStockQuantityExceedLimit || k == Kind::QuantityUnitError;
}

// Digits and at most one point, at least one digit: "580", "580.", ".5".
bool is_plain_decimal(std::string_view text) {
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // A sign, exponent, space or second point rejects the text, so "1.2.3" and "-5" fail.
            return false;
        }
    }
    // An empty text or a lone "." has no digit and fails.
    return digit;
}

}  // namespace

std::string OrderValidationError::text() const {
    const KindText& k = kKinds[static_cast<size_t>(kind_)];
    std::string out(k.text);
    // QuantityUnitError with 1500 gives the row's text followed by 1500.
    if (has_quantity(kind_)) out += std::to_string(value_);
    if (kind_ == Kind::EmgStockQuantityExceedLimit) out += ' ';
    // FieldEmptyError's field name stays out of text(); only debug_string() shows it.
    if (kind_ == Kind::PriceFormatError) out += text_;
    return out;
}

std::string OrderValidationError::debug_string() const {
    std::string out(kKinds[static_cast<size_t>(kind_)].name);
    if (has_quantity(kind_)) out += " { value: " + std::to_string(value_) + " }";
    if (kind_ == Kind::PriceFormatError) out += " { value: " + quote_debug(text_) + " }";
    if (kind_ == Kind::FieldEmptyError) out += " { field_name: " + quote_debug(text_) + " }";
    return out;
}

Result<void, OrderValidationError> validate_order(std::string_view symbol, std::int64_t quantity,
                                                  MarketType market, PriceType price_type,
                                                  const std::optional<std::string>& price) {
    using E = OrderValidationError;
    // The symbol is checked first, so an empty symbol with quantity 0 reports FieldEmptyError.
    if (symbol.empty()) return fail(E::field_empty("stock_no"));
    if (quantity <= 0) return fail(E::of(Kind::QuantitySmallerThanZeroError));

    switch (market) {
        case MarketType::Odd:
        case MarketType::IntradayOdd:
            if (quantity > 999) return fail(E::quantity(Kind::OddStockQuantityExceedLimit, quantity));
            break;
        case MarketType::Emg:
            // Emg quantities up to 1000 pass in any amount, and above that only multiples of 1000
            // pass: 1500 fails here and 2000 goes on. The unit check runs first, so 500500 reports
            // QuantityUnitError rather than the limit.
            if (quantity > 1000 && quantity % 1000 != 0)
                return fail(E::quantity(Kind::QuantityUnitError, quantity));
            if (quantity > 499000) return fail(E::quantity(Kind::EmgStockQuantityExceedLimit, quantity));
            break;
        case MarketType::Common:
        case MarketType::Fixing:
            // Any quantity that is not a multiple of 1000 fails, 500 included; 500000 passes this
            // check and fails the limit below.
            if (quantity % 1000 != 0) return fail(E::quantity(Kind::QuantityUnitError, quantity));
            if (quantity > 499000) return fail(E::quantity(Kind::StockQuantityExceedLimit, quantity));
            break;
    }

    if (price_type == PriceType::Limit) {
        // A Limit order without a price reports the same Kind as a price given for another price
        // type.
        if (!price) return fail(E::of(Kind::PriceNotNoneError));
        // The text is checked as given, so " 580" with a space fails and the error carries it.
        if (!is_plain_decimal(*price)) return fail(E::price_format(*price));
    } else if (price) {
        return fail(E::of(Kind::PriceNotNoneError));
    }
    return {};
}

}  // namespace tellsar::sdk
