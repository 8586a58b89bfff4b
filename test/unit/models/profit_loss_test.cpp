/*
 * Tests how realized profit and loss answers are read: the response, its summary list and each
 * summary's buy and sell detail. read_summary wraps one summary in a profitLossSummary list and
 * insists on exactly one. The assertions rely on texts(n) giving the strings v0 up to v(n-1), so
 * an index can be checked by its value. The summary's buySell is read as a side, while the
 * detail's buySell stays plain text.
 */
#include "models/profit_loss.h"

#include <gtest/gtest.h>

#include <string>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;
using testing::texts;

// Fails with the reader's error as it stands. It also fails when the list is absent or does not
// hold exactly one summary.
Result<RealizedProfitLossSummary> read_summary(const std::string& summary) {
    auto r = read_answer<RealizedProfitLossResponse>(R"({"profitLossSummary":[)" + summary + "]}");
    if (!r) return fail(std::move(r).error());
    if (!r->profitLossSummary || r->profitLossSummary->size() != 1) return fail("not one summary");
    return std::move((*r->profitLossSummary)[0]);
}

// The response has 14 values: 13 texts, then the list at index 13. The summary has 32 values:
// texts 0 to 24, the side at 25, texts 26 to 29, buyDetail at 30 and sellDetail at 31. A detail
// has 40 values, with its buySell at index 35.
TEST(RealizedProfitLoss, ArrayFormsTakeFieldsInDeclarationOrder) {
    // Response: 13 texts, then the list.
    auto resp = read_answer<RealizedProfitLossResponse>("[" + texts(13) + ",null]");
    ASSERT_TRUE(resp.ok()) << resp.error().message;
    EXPECT_EQ(resp->no, "v0");
    EXPECT_EQ(resp->accumulatedProfitLossRate, "v7");
    EXPECT_EQ(resp->securitiesLendingDifferentialFee, "v12");
    EXPECT_FALSE(resp->profitLossSummary.has_value());

    // Summary: value 25 is the side code, 30 and 31 the details.
    std::string values = texts(25) + R"(,"S","s26","s27","s28","s29",[)" + texts(40) + "],null";
    auto s = read_summary("[" + values + "]");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s->no, "v0");
    EXPECT_EQ(s->orderType, "v23");
    EXPECT_EQ(s->orderTypeName, "v24");
    EXPECT_EQ(s->buySell, BSAction::Sell);
    EXPECT_EQ(s->symbol, "s26");
    EXPECT_EQ(s->portfolioType, "s29");
    ASSERT_TRUE(s->buyDetail.has_value());
    EXPECT_EQ(s->buyDetail->no, "v0");
    EXPECT_EQ(s->buyDetail->buySell, "v35");
    EXPECT_EQ(s->buyDetail->ioName, "v39");
    EXPECT_FALSE(s->sellDetail.has_value());
}

// The summary side accepts "B", "S", the map form and null. The detail side accepts any string,
// even "X".
TEST(RealizedProfitLoss, SummarySideIsConvertedDetailSideIsText) {
    const struct {
        const char* value;
        std::optional<BSAction> side;
    } cases[] = {
        {R"("B")", BSAction::Buy},
        {R"("S")", BSAction::Sell},
        {R"({"S":null})", BSAction::Sell},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto s = read_summary(std::string(R"({"buySell":)") + c.value + "}");
        ASSERT_TRUE(s.ok()) << s.error().message;
        EXPECT_EQ(s->buySell, c.side);
    }
    auto detail = read_summary(R"({"sellDetail":{"buySell":"S"},"buyDetail":{"buySell":"X"}})");
    ASSERT_TRUE(detail.ok()) << detail.error().message;
    EXPECT_EQ(detail->sellDetail->buySell, "S");
    EXPECT_EQ(detail->buyDetail->buySell, "X");
}

// An empty string is an unknown variant, while a number is not read as a side at all. The last
// array has 31 values (25 texts, the side, four texts and one null), one short of 32.
TEST(RealizedProfitLoss, Refusals) {
    const struct {
        std::string summary;
        const char* error;
    } cases[] = {
        {R"({"buySell":"b"})", "unknown variant `b`, expected `B` or `S`"},
        {R"({"buySell":"Buy"})", "unknown variant `Buy`, expected `B` or `S`"},
        {R"({"buySell":""})", "unknown variant ``, expected `B` or `S`"},
        {R"({"buySell":1})", "expected value"},
        {R"({"cost":12})", "invalid type: integer `12`, expected a string"},
        {R"({"no":null,"no":"1"})", "duplicate field `no`"},
        {R"({"buyDetail":{"fee":null,"fee":"1"}})", "duplicate field `fee`"},
        {R"({"buyDetail":{"fee":12}})", "invalid type: integer `12`, expected a string"},
        {R"({"buyDetail":"x"})", "invalid type: string \"x\", expected struct RealizedProfitLossDetail"},
        {R"({"sellDetail":true})", "invalid type: boolean `true`, expected struct RealizedProfitLossDetail"},
        {R"({"buyDetail":[]})", "invalid length 0, expected struct RealizedProfitLossDetail with 40 elements"},
        {R"({"buyDetail":[)" + texts(39) + "]}",
         "invalid length 39, expected struct RealizedProfitLossDetail with 40 elements"},
        {R"({"buyDetail":[)" + texts(41) + "]}", "trailing characters"},
        {"[" + texts(25) + R"(,"B","a","b","c","d",null])", "invalid length 31, expected struct RealizedProfitLossSummary with 32 elements"},
        {"null", "invalid type: null, expected struct RealizedProfitLossSummary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(read_failure_message(read_summary(c.summary)), c.error);
    }
}

TEST(RealizedProfitLoss, ResponseShapes) {
    // The case-variant key Cost is skipped with its nested value.
    auto empty = read_answer<RealizedProfitLossResponse>(R"({"profitLossSummary":[{}],"Cost":{"x":[[1]]}})");
    ASSERT_TRUE(empty.ok()) << empty.error().message;
    ASSERT_EQ(empty->profitLossSummary->size(), 1u);
    EXPECT_FALSE(empty->cost.has_value());  // a key in another case is not the field

    const struct {
        std::string body;
        const char* error;
    } cases[] = {
        {"[]", "invalid length 0, expected struct RealizedProfitLossResponse with 14 elements"},
        {"[" + texts(14) + "]", "invalid type: string \"v13\", expected a sequence"},
        {R"({"profitLossSummary":{}})", "invalid type: map, expected a sequence"},
        {R"("x")", "invalid type: string \"x\", expected struct RealizedProfitLossResponse"},
        {"{} {}", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<RealizedProfitLossResponse>(c.body)), c.error);
    }
}

TEST(RealizedProfitLoss, PositionsCountTheByteLookedAt) {
    // Column 37 is the byte after the opening bracket of buyDetail: the brace of an object where
    // the first detail text was expected, or the closing bracket of an empty array. In the cost
    // case, column 33 is the brace that ended the number.
    const struct {
        const char* body;
        const char* text;
    } cases[] = {
        // an array under buyDetail is one record's array form, not a list
        {R"({"profitLossSummary":[{"buyDetail":[{"no":"1"}]}]})",
         "invalid type: map, expected a string at line 1 column 37"},
        {R"({"profitLossSummary":[{"buyDetail":[]}]})",
         "invalid length 0, expected struct RealizedProfitLossDetail with 40 elements at line 1 column 37"},
        {R"({"profitLossSummary":[{"cost":12}]})", "invalid type: integer `12`, expected a string at line 1 column 33"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = read_answer<RealizedProfitLossResponse>(c.body);
        ASSERT_FALSE(r.ok());
        // The tests in this file hold the text without the common prefix, which is added back here
        // before comparing.
        EXPECT_EQ(r.error().message, std::string(testing::kPrefix) + c.text);
    }
}

}  // namespace
}  // namespace tellsar::models
