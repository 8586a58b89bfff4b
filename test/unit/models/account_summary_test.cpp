/*
 * Checks how an AccountSummary value is read on its own: null, even padded with whitespace, means
 * no summary, while an object or a twelve-element array fills the twelve optional text fields.
 * read_value runs read_optional_account_summary under the LookedAt position rule, then requires
 * the reader to finish, so anything but whitespace after the value fails. fields_of flattens a
 * result into one vector, so each case compares in a single check.
 */
#include "models/account_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tellsar::models {
namespace {

using Fields = std::vector<std::optional<std::string>>;

// The twelve fields in declaration order.
Fields fields_of(const AccountSummary& s) {
    // The order must match the array form's positions, which kTwelve numbers 1 to 12.
    return {s.marginPositionMarketValueSum, s.shortPositionMarketValueSum, s.shortCollateralSum,
            s.marginLimit, s.shortLimit, s.guaranteeAmountSum, s.marginAmountSum, s.shortAmountSum,
            s.accountMaintenanceRate, s.settlementToday, s.settlementYesterday, s.settlementNet};
}

// The value of "accountSummary" as an answer body holds it: read, then only
// whitespace may follow. The answers that carry it are read as a stream.
Result<std::optional<AccountSummary>, json::JsonError> read_value(const std::string& text) {
    json::Reader r(text, json::Positions::LookedAt);
    auto v = read_optional_account_summary(r);
    if (!v) return v;
    // finish is where text after the value is refused, as in the trailing-characters cases.
    if (auto e = r.finish(); !e) return fail(std::move(e).error());
    return v;
}

const std::string kTwelve =
    R"(["1","2","3","4","5","6","7","8","9","10","11","12"])";

TEST(AccountSummary, Reads) {
    // An empty optional, used as the absent marker when spelling out the expected fields.
    const std::optional<std::string> _;
    const struct {
        std::string text;
        std::optional<Fields> expected;  // nullopt: absent summary
    } cases[] = {
        {"null", std::nullopt},
        {" \r\n\tnull ", std::nullopt},
        {"{}", Fields(12)},
        {kTwelve, Fields{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {"[null,null,null,null,null,null,null,null,null,null,null,null]", Fields(12)},
        // Keys in any order, texts untouched, the empty text present, null absent.
        {R"({"settlementNet":"-1,234.50","marginLimit":"","shortLimit":null,"marginPositionMarketValueSum":" 7 "})",
         Fields{" 7 ", _, _, "", _, _, _, _, _, _, _, "-1,234.50"}},
        // Undeclared keys, a key differing in case among them, skipped with any value.
        {R"({"extra":{"a":[1,{"b":null}],"c":true},"MarginLimit":5,"settlementToday":"\u00e9\n"})",
         Fields{_, _, _, _, _, _, _, _, _, "\xc3\xa9\n", _, _}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_value(c.text);
        ASSERT_TRUE(r.ok()) << r.error().text();
        ASSERT_EQ(r->has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(fields_of(**r), *c.expected);
        }
    }
}

// Positions point at the byte that ended the value. In {"shortLimit":5} the 5 is column 15 and the
// refusal names 16, the closing brace. 12.5 spans 15 to 18, so the space after it, 19, counts. A
// value that ends the input, like the lone 5, points at itself.
TEST(AccountSummary, Refusals) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {R"({"shortLimit":5})", "invalid type: integer `5`, expected a string at line 1 column 16"},
        {R"({"shortLimit":12.5 })", "invalid type: floating point `12.5`, expected a string at line 1 column 19"},
        {R"({"shortLimit":["5"]})", "invalid type: sequence, expected a string at line 1 column 15"},
        {R"({"marginLimit":null,"marginLimit":"1"})", "duplicate field `marginLimit` at line 1 column 34"},
        {"true", "invalid type: boolean `true`, expected struct AccountSummary at line 1 column 4"},
        {R"("x\"y")", "invalid type: string \"x\\\"y\", expected struct AccountSummary at line 1 column 6"},
        {"5", "invalid type: integer `5`, expected struct AccountSummary at line 1 column 1"},
        {"[]", "invalid length 0, expected struct AccountSummary with 12 elements at line 1 column 2"},
        {R"(["1","2","3","4","5","6","7","8","9","10","11"])",
         "invalid length 11, expected struct AccountSummary with 12 elements at line 1 column 47"},
        {kTwelve.substr(0, kTwelve.size() - 1) + ",null]", "trailing characters at line 1 column 53"},
        {kTwelve.substr(0, kTwelve.size() - 1) + ",]", "trailing comma at line 1 column 53"},
        {R"({"marginLimit":"1",})", "trailing comma at line 1 column 20"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"marginLimit":"1"} x)", "trailing characters at line 1 column 21"},
    };
    // kTwelve is 52 bytes, so with its ']' replaced, the thirteenth value or the bare ']' after
    // the comma sits at column 53.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_value(c.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.error);
    }
}

}  // namespace
}  // namespace tellsar::models
