/*
 * Checks how StatementResponse and its nested BillSummary, AccountSummary and
 * StatementFilledProfile records are read, in object and positional array form. texts(n) supplies
 * n string values, which the assertions expect as "v0" up to "v<n-1>", so a position in an array
 * form can be checked by its value. Most tests compare only the text that read_failure_message
 * returns. The position test compares the full message, prefix and position included.
 */
#include "models/statement.h"

#include <gtest/gtest.h>

#include <string>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;
using testing::texts;

TEST(BillSummary, MarginFeeIsReadFromTheBrokersSpelling) {
    // The bill summary's marginFee field is filled from the key "maraginFee", spelled exactly as
    // shown.
    auto r = read_answer<StatementResponse>(R"({"billSummary":{"maraginFee":"12.5"}})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_TRUE(r->billSummary.has_value());
    EXPECT_EQ(r->billSummary->marginFee, "12.5");

    // "marginFee" is no key of the record: skipped, even when repeated.
    auto other = read_answer<StatementResponse>(R"({"billSummary":{"marginFee":"1","marginFee":"2"}})");
    ASSERT_TRUE(other.ok()) << other.error().message;
    ASSERT_TRUE(other->billSummary.has_value());
    EXPECT_FALSE(other->billSummary->marginFee.has_value());

    // The array form's ninth value is the margin fee.
    auto array = read_answer<StatementResponse>(R"({"billSummary":[)" + texts(24) + "]}");
    ASSERT_TRUE(array.ok()) << array.error().message;
    EXPECT_EQ(array->billSummary->marginAmount, "v7");
    EXPECT_EQ(array->billSummary->marginFee, "v8");
    EXPECT_EQ(array->billSummary->securitiesLendingDifferentialFee, "v23");
}

TEST(StatementFilledProfile, TextsStayTexts) {
    // Unknown keys are skipped whatever their value, nested maps and arrays included. "Fee"
    // differs in case from "fee", so it is not a duplicate of it. The third record uses the
    // 35-element array form, where buySell is the eleventh value.
    auto r = read_answer<StatementResponse>(
        R"({"filledRecords":[{"buySell":"B","fee":"","isDayTrade":"Y","Fee":{"x":[1]},"foo":[[]]},{},[)" +
        texts(35) + "]]}");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->filledRecords->size(), 3u);
    const auto& first = (*r->filledRecords)[0];
    EXPECT_EQ(first.buySell, "B");
    EXPECT_EQ(first.fee, "");
    EXPECT_EQ(first.isDayTrade, "Y");
    EXPECT_FALSE(first.branchId.has_value());
    const auto& third = (*r->filledRecords)[2];
    EXPECT_EQ(third.branchId, "v0");
    EXPECT_EQ(third.buySell, "v10");
    EXPECT_EQ(third.securitiesLendingDifferentialFee, "v34");
}

TEST(StatementResponse, AbsentAndEmptyParts) {
    const struct {
        const char* body;
        bool summaries;
        bool rows;
    } cases[] = {
        {"{}", false, false},
        {R"({"accountSummary":null,"billSummary":null,"filledRecords":null})", false, false},
        {R"({"accountSummary":{},"billSummary":{},"filledRecords":[]})", true, true},
    };
    // A null or a missing key gives no part. An empty object or list gives a present part with no
    // values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = read_answer<StatementResponse>(c.body);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->accountSummary.has_value(), c.summaries);
        EXPECT_EQ(r->billSummary.has_value(), c.summaries);
        EXPECT_EQ(r->filledRecords.has_value(), c.rows);
        if (c.rows) {
            EXPECT_TRUE(r->filledRecords->empty());
        }
    }
}

TEST(StatementResponse, ArrayFormEndsWithTheNestedParts) {
    // The 20-element array form is seventeen texts followed by accountSummary, billSummary and
    // filledRecords. The one-value bill summary is the failure reported, ahead of the
    // filledRecords value after it.
    auto r = read_answer<StatementResponse>("[" + texts(17) + R"(,{"settlementNet":"n"},["b"],[[]]])");
    ASSERT_FALSE(r.ok());  // a bill summary of one value is too short
    EXPECT_EQ(read_failure_message(r), "invalid length 1, expected struct BillSummary with 24 elements");

    // Each nested part here is in object form, which the outer array form accepts.
    auto full = read_answer<StatementResponse>("[" + texts(17) + R"(,{"settlementNet":"n"},{"maraginFee":"m"},[{}]])");
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(full->income, "v0");
    EXPECT_EQ(full->securitiesLendingDifferentialFee, "v16");
    EXPECT_EQ(full->accountSummary->settlementNet, "n");
    EXPECT_EQ(full->billSummary->marginFee, "m");
    EXPECT_EQ(full->filledRecords->size(), 1u);
}

TEST(StatementResponse, Refusals) {
    const struct {
        std::string body;
        const char* error;
    } cases[] = {
        {R"({"income":1})", "invalid type: integer `1`, expected a string"},
        {R"({"income":true})", "invalid type: boolean `true`, expected a string"},
        {R"({"income":{}})", "invalid type: map, expected a string"},
        {R"({"income":[]})", "invalid type: sequence, expected a string"},
        {R"({"income":"1","income":"2"})", "duplicate field `income`"},
        {R"({"billSummary":null,"billSummary":{}})", "duplicate field `billSummary`"},
        {R"({"billSummary":"x"})", "invalid type: string \"x\", expected struct BillSummary"},
        {R"({"accountSummary":5})", "invalid type: integer `5`, expected struct AccountSummary"},
        {R"({"billSummary":[)" + texts(23) + "]}", "invalid length 23, expected struct BillSummary with 24 elements"},
        {R"({"filledRecords":{}})", "invalid type: map, expected a sequence"},
        {R"({"filledRecords":5})", "invalid type: integer `5`, expected a sequence"},
        {R"({"filledRecords":[{"fee":null,"fee":"1"}]})", "duplicate field `fee`"},
        {R"({"filledRecords":[[)" + texts(34) + "]]}",
         "invalid length 34, expected struct StatementFilledProfile with 35 elements"},
        {R"({"filledRecords":[[)" + texts(36) + "]]}", "trailing characters"},
        {R"({"filledRecords":[{},]})", "trailing comma"},
        {R"({"filledRecords":[{} {}]})", "expected `,` or `]`"},
        {"[]", "invalid length 0, expected struct StatementResponse with 20 elements"},
        {"null", "invalid type: null, expected struct StatementResponse"},
        {"5", "invalid type: integer `5`, expected struct StatementResponse"},
    };
    // Strings are never read from numbers, booleans, maps or sequences. Duplicates are refused in
    // nested records as well as at top level. A 36-value profile is refused as trailing
    // characters, while a 34-value one names its length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<StatementResponse>(c.body)), c.error);
    }
}

TEST(StatementResponse, PositionsCountTheByteLookedAt) {
    const struct {
        const char* body;
        const char* text;
    } cases[] = {
        {R"({"filledRecords":[{"fee":5}]})", "invalid type: integer `5`, expected a string at line 1 column 27"},
        {R"({"filledRecords":[[]]})",
         "invalid length 0, expected struct StatementFilledProfile with 35 elements at line 1 column 20"},
        {R"({"filledRecords":[null]})",
         "invalid type: null, expected struct StatementFilledProfile at line 1 column 22"},
        {R"({"billSummary":{"maraginFee":"1","maraginFee":"2"}})",
         "duplicate field `maraginFee` at line 1 column 46"},
        {"{\n\"filledRecords\":[{}],\n\"filledRecords\" :[]}", "duplicate field `filledRecords` at line 3 column 17"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // The column is that of the byte the reader was on when it failed. In
    // {"filledRecords":[{"fee":5}]} the 5 is at column 26 and the } after it at 27, so 27 is
    // reported. For a duplicate key the column is the colon after the key, and the empty body
    // reports column 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = read_answer<StatementResponse>(c.body);
        ASSERT_FALSE(r.ok());
        // The message is kPrefix, then the error text, then the position.
        EXPECT_EQ(r.error().message, std::string(testing::kPrefix) + c.text);
    }
}

}  // namespace
}  // namespace tellsar::models
