// Orders before they leave: the local validation with its texts, the exact
// request bodies, the price texts of modifyPrice, the clock stamp and the
// placeholder of the text to sign.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "sdk/market.h"
#include "sdk/order_request.h"
#include "sdk/order_validation.h"

namespace tellsar::sdk {
namespace {

using models::BSAction;
using models::MarketType;
using models::OrderType;
using models::PriceType;
using models::TimeInForce;

struct ValidationCase {
    const char* symbol;
    int64_t quantity;
    MarketType market;
    PriceType price_type;
    std::optional<std::string> price;
    std::string error;  // empty: valid
};

// validate_order reports only the first rule it finds broken, in the order symbol, quantity sign,
// per-market quantity bounds, then price. For example, 1500 shares on Common with a Market price
// of "1" breaks both the unit rule and the price rule, yet only the unit text comes back.
TEST(OrderValidation, FirstBrokenRuleWithItsText) {
    const auto C = MarketType::Common, F = MarketType::Fixing, O = MarketType::Odd,
               I = MarketType::IntradayOdd, E = MarketType::Emg;
    const auto L = PriceType::Limit, M = PriceType::Market;
    const std::optional<std::string> none;
    // Each unit error text ends in "is " and the offending quantity is appended to it, so
    // unit("1500") yields the full text ending "your input is 1500".
    const char* kUnit = "O00011: quantity must be in multiples of 1000, or any value under 1000, your input is ";
    const auto unit = [&](const char* value) { return std::string(kUnit) + value; };
    // These texts are compared exactly. The O00010 text ends with a trailing space and the others
    // do not. A Limit order with no price gets the O00014 text, the same one a non-Limit order
    // with a price gets. The 400-digit price shows that no length bound applies.
    const ValidationCase cases[] = {
        // The symbol rule comes first; only emptiness counts.
        {"", 0, C, M, "x", "Symbol should not be null and empty. Please recheck the symbol input."},
        {" ", 1000, C, L, "580", ""},
        // Quantity sign on every market.
        {"2330", 0, O, M, none, "O00007: quantity must > 0"},
        {"2330", -5, E, L, "580", "O00007: quantity must > 0"},
        {"2330", std::numeric_limits<int64_t>::min(), C, L, "1", "O00007: quantity must > 0"},
        // Odd lots.
        {"2330", 1, O, M, none, ""},
        {"2330", 999, O, L, "1", ""},
        {"2330", 1000, O, L, "1", "O00009: quantity must <= 999, your input is 1000"},
        {"2330", 999, I, M, none, ""},
        {"2330", 1000, I, M, none, "O00009: quantity must <= 999, your input is 1000"},
        // Emerging stocks: anything up to 1000, then whole lots up to 499000.
        {"2330", 7, E, M, none, ""},
        {"2330", 1000, E, M, none, ""},
        {"2330", 1001, E, M, none, unit("1001")},
        {"2330", 1500, E, M, none, unit("1500")},
        {"2330", 499000, E, M, none, ""},
        {"2330", 500000, E, M, none, "O00010: quantity must <= 499000, your input is 500000 "},
        {"2330", 500500, E, M, none, unit("500500")},
        // Common and fixing: whole lots only, the text says 499 and shows shares.
        {"2330", 500, C, M, none, unit("500")},
        {"2330", 999, F, M, none, unit("999")},
        {"2330", 1000, C, L, "580", ""},
        {"2330", 499000, F, L, "580", ""},
        {"2330", 500000, C, L, "580", "O00008: quantity must <= 499, your input is 500000"},
        {"2330", 500000, F, L, "580", "O00008: quantity must <= 499, your input is 500000"},
        // A quantity error hides a price error.
        {"2330", 1500, C, M, "1", unit("1500")},
        // Limit prices: digits and one point.
        {"2330", 1000, C, L, none, "O00014: price should be None if priceFlag not Limit"},
        {"2330", 1000, C, L, "0", ""},
        {"2330", 1000, C, L, "580.", ""},
        {"2330", 1000, C, L, ".5", ""},
        {"2330", 1000, C, L, std::string(400, '9'), ""},
        {"2330", 1000, C, L, "12a", "O00013: price must be valid float format, your input is 12a"},
        {"2330", 1000, C, L, "1.2.3", "O00013: price must be valid float format, your input is 1.2.3"},
        {"2330", 1000, C, L, ".", "O00013: price must be valid float format, your input is ."},
        {"2330", 1000, C, L, "-5", "O00013: price must be valid float format, your input is -5"},
        {"2330", 1000, C, L, "1e3", "O00013: price must be valid float format, your input is 1e3"},
        {"2330", 1000, C, L, " 5", "O00013: price must be valid float format, your input is  5"},
        {"2330", 1000, C, L, "", "O00013: price must be valid float format, your input is "},
        // Every other price type takes no price at all.
        {"2330", 1000, C, M, none, ""},
        {"2330", 1000, C, M, "100", "O00014: price should be None if priceFlag not Limit"},
        {"2330", 1000, C, M, "", "O00014: price should be None if priceFlag not Limit"},
        {"2330", 1000, C, PriceType::LimitUp, "1", "O00014: price should be None if priceFlag not Limit"},
        {"2330", 1000, C, PriceType::LimitDown, "1", "O00014: price should be None if priceFlag not Limit"},
        {"2330", 1000, C, PriceType::Reference, "1", "O00014: price should be None if priceFlag not Limit"},
        {"2330", 1000, C, PriceType::Reference, none, ""},
    };
    // The label is built from symbol, quantity, both variant names and the price, with "(none)"
    // when the price is absent, so a failing row can be told apart in the output.
    for (const auto& c : cases) {
        const std::string where = std::string(c.symbol) + "/" + std::to_string(c.quantity) + "/" +
                                  std::string(models::variant_name(c.market)) + "/" +
                                  std::string(models::variant_name(c.price_type)) + "/" + c.price.value_or("(none)");
        auto r = validate_order(c.symbol, c.quantity, c.market, c.price_type, c.price);
        // In a valid row the error text is read only when the result failed, so error() is never
        // taken from a successful result.
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << where << ": " << (r.ok() ? "" : r.error().text());
            continue;
        }
        // ASSERT rather than EXPECT, because the next lines read error(). A row that passes when
        // it should fail ends the whole test, and the rows after it are not checked.
        ASSERT_FALSE(r.ok()) << where;
        EXPECT_EQ(r.error().text(), c.error) << where;
        // Every validation failure converts to the same generic code, whatever its O-number.
        EXPECT_EQ(r.error().to_error().code, "GenericFailure");
    }
}

// debug_string prints the Kind name, then the payload in braces. String payloads are quoted with
// inner quotes escaped, so 1"2 becomes "1\"2". A kind without a payload prints its bare name.
TEST(OrderValidation, DiagnosticFormNamesVariantAndPayload) {
    using K = OrderValidationError::Kind;
    EXPECT_EQ(OrderValidationError::quantity(K::QuantityUnitError, 1500).debug_string(),
              "QuantityUnitError { value: 1500 }");
    EXPECT_EQ(OrderValidationError::price_format("1\"2").debug_string(), "PriceFormatError { value: \"1\\\"2\" }");
    EXPECT_EQ(OrderValidationError::field_empty("stock_no").debug_string(),
              "FieldEmptyError { field_name: \"stock_no\" }");
    EXPECT_EQ(OrderValidationError::of(K::UnsupportedUndefinedError).debug_string(), "UnsupportedUndefinedError");
    EXPECT_EQ(OrderValidationError::of(K::UnsupportedUndefinedError).text(), "O00022: No UnSupported or UnDefined type");
    EXPECT_EQ(OrderValidationError::of(K::APCodeError).text(), "O00001: must use valid apCode");
}

// This builds a baseline place order with all required members set and no optional ones. Each body
// test copies it and changes only what it examines.
OrderRequest placed_2330() {
    OrderRequest r;
    r.symbol = "2330";
    r.buySell = BSAction::Buy;
    r.marketType = MarketType::Common;
    r.orderType = OrderType::Stock;
    r.timeInForce = TimeInForce::ROD;
    r.priceType = PriceType::Limit;
    // The price is a double, so this whole value is written as 580.0 in the body.
    r.price = 580;
    r.quantity = 1000;
    // The stamps are fixed by hand so the body is predictable; cust_stamp produces these eight-
    // and nine-digit forms from a clock.
    r.custDate = "20261213";
    r.custTime = "154501027";
    r.action = OrderAction::Place;
    return r;
}

// Members come out in a fixed order. Enums become short codes (Buy is "B", Common is "1", Limit is
// "0", ROD is "R"), and the action becomes a number (Place is 1).
TEST(OrderRequestBody, PlacedOrderByteForByte) {
    EXPECT_EQ(serialize_order_request(placed_2330()),
              R"({"symbol":"2330","buySell":"B","marketType":"1","orderType":"0","timeInForce":"R",)"
              R"("priceType":"0","price":580.0,"quantity":1000,"custDate":"20261213","custTime":"154501027",)"
              R"("action":1})");
}

// With every optional member set, orderDate leads and isPreOrder and orderNo sit between custTime
// and action. The symbol's quote and backslash are escaped. Negative price and quantity pass
// through unchanged, since serializing does no validation.
TEST(OrderRequestBody, ModificationWithEveryOptionalMember) {
    OrderRequest r = placed_2330();
    r.orderDate = "2026/12/13";
    r.symbol = "00\"6\\78";
    r.buySell = BSAction::Sell;
    r.marketType = MarketType::IntradayOdd;
    r.orderType = OrderType::Unsupport;
    r.timeInForce = TimeInForce::IOC;
    r.priceType = PriceType::Market;
    r.price = -0.5;
    r.quantity = -5;
    r.isPreOrder = false;
    r.orderNo = "x0001";
    r.action = OrderAction::ChangePrice;
    EXPECT_EQ(serialize_order_request(r),
              R"({"orderDate":"2026/12/13","symbol":"00\"6\\78","buySell":"S","marketType":"5",)"
              R"("orderType":"unknown","timeInForce":"I","priceType":"4","price":-0.5,"quantity":-5,)"
              R"("custDate":"20261213","custTime":"154501027","isPreOrder":false,"orderNo":"x0001","action":3})");
    // Reset optionals are left out rather than written as null. isPreOrder stays in the body when
    // it is true as well as when it is false.
    r.timeInForce.reset();
    r.orderDate.reset();
    r.isPreOrder = true;
    r.orderNo.reset();
    r.action = OrderAction::ChangeQuantity;
    EXPECT_EQ(serialize_order_request(r),
              R"({"symbol":"00\"6\\78","buySell":"S","marketType":"5","orderType":"unknown","priceType":"4",)"
              R"("price":-0.5,"quantity":-5,"custDate":"20261213","custTime":"154501027","isPreOrder":true,"action":2})");
}

// Whole values gain ".0". Large and small values use the shortest exponent form, with no plus sign
// or padding. Non-finite values become JSON null.
TEST(OrderRequestBody, PriceForms) {
    const std::pair<double, const char*> cases[] = {
        {580.25, "580.25"},
        {0, "0.0"},
        {1e16, "1e16"},
        {1.5e-7, "1.5e-7"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (auto [price, text] : cases) {
        OrderRequest r = placed_2330();
        r.price = price;
        const std::string body = serialize_order_request(r);
        // The price is searched for between its neighbours, so the check also shows that the
        // members around it are unchanged.
        EXPECT_NE(body.find(std::string(",\"price\":") + text + ",\"quantity\":1000,"), std::string::npos) << body;
    }
}

// signType 2 and force "N" appear although the test never sets them, so they are defaults. pkcs1,
// base64Data and sales are left out until set, then take fixed slots among the others.
TEST(SignRequestBody, SixMembersAsTheOrderMethodsFillIt) {
    SignRequest s;
    s.marketType = MarketType::Emg;
    s.signCode = "0A1B";
    s.pkcs7 = "MIIB+/==";
    s.subAcct = "N";
    EXPECT_EQ(serialize_sign_request(s),
              R"({"marketType":"4","signCode":"0A1B","signType":2,"pkcs7":"MIIB+/==","force":"N","subAcct":"N"})");
    s.pkcs1 = "p1";
    s.base64Data = "b";
    s.sales = "s";
    s.signType = -1;
    EXPECT_EQ(serialize_sign_request(s),
              R"({"marketType":"4","signCode":"0A1B","signType":-1,"pkcs1":"p1","pkcs7":"MIIB+/==",)"
              R"("base64Data":"b","force":"N","sales":"s","subAcct":"N"})");
}

// parse_price_text accepts more than the order validation does: signs, exponents, inf and infinity
// in any case, and nan. Overflow gives ±inf and underflow gives 0. It rejects any surrounding
// space, separators, hex, or text after a complete number. An empty string has its own message.
TEST(PriceText, StrictDecimalsAndTheirTexts) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> good[] = {
        {"580", 580},   {"580.25", 580.25}, {"+1.5", 1.5}, {"-5", -5},     {".5", 0.5},
        {"5.", 5},      {"1e3", 1000},      {"1E-2", 0.01}, {"2.5e+1", 25}, {"0", 0},
        {"inf", inf},   {"-Infinity", -inf}, {"INF", inf},  {"1e400", inf}, {"-1e400", -inf},
        {"1e-400", 0},  {"0.1", 0.1},
    };
    for (auto [text, value] : good) {
        auto r = parse_price_text(text);
        // gtest evaluates the streamed message only when the assertion fails, so error() is read
        // only from a failed result.
        ASSERT_TRUE(r.ok()) << text << ": " << r.error().message;
        // Exact equality holds because each expected literal, such as 0.1, is rounded by the
        // compiler to the same nearest double the parser must return.
        EXPECT_EQ(r.value(), value) << text;
    }
    // NaN never equals itself, so these cases are checked with isnan instead of EXPECT_EQ.
    for (const char* text : {"nan", "NaN", "-nan"}) {
        auto r = parse_price_text(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_TRUE(std::isnan(r.value())) << text;
    }
    auto empty = parse_price_text("");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message, "cannot parse float from empty string");
    for (const char* text : {"12.5abc", " 1", "1 ", "1,000", ".", "+", "-", "e5", "1e", "1e+", "0x10", "1..2",
                             "in", "infinit", "nan(1)", "++1", "1_000", "\xef\xbc\x91"}) {
        auto r = parse_price_text(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message, "invalid float literal") << text;
    }
}

// cust_stamp follows the process time zone. The test pins TZ and afterwards restores the previous
// value, or unsets it, so later tests see the original zone. tzset follows each change so the C
// library rereads TZ.
TEST(CustStamp, OneLocalReadingDateAndMilliseconds) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Taipei", 1);
    tzset();
    // 2026-12-13 23:59:59.007 in Taipei is 15:59:59.007 UTC.
    const CustStamp late = cust_stamp(timespec{1797177599, 7'999'999});
    EXPECT_EQ(late.date, "20261213");
    EXPECT_EQ(late.time, "235959007");
    // One second later the local day changes. The date rolls forward while the time reads 000000
    // with 999 ms, which shows date and time come from the same reading.
    const CustStamp early = cust_stamp(timespec{1797177600, 999'000'000});
    EXPECT_EQ(early.date, "20261214");
    EXPECT_EQ(early.time, "000000999");
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// Only the exact lowercase placeholder is replaced, each occurrence in turn. A differently cased
// or unclosed placeholder stays as it is, and an empty id deletes the placeholder. An id equal to
// the placeholder leaves the text unchanged, and the call still returns.
TEST(IdnoPlaceholder, EveryOccurrenceLeftToRight) {
    const struct {
        const char* text;
        const char* id;
        const char* out;
    } cases[] = {
        {"a{{idno}}b{{idno}}c", "A123456789", "aA123456789bA123456789c"},
        {"{{IDNO}}{{idno}", "A1", "{{IDNO}}{{idno}"},
        {"{{{idno}}}", "{{idno}}", "{{{idno}}}"},
        {"x{{idno}}", "", "x"},
        {"", "A1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_idno_placeholder(c.text, c.id), c.out) << c.text;
}

}  // namespace
}  // namespace tellsar::sdk
