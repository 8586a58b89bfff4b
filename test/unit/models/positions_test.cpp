/*
 * Tests how position answers are read: PositionResponse with its AccountSummary, its
 * PositionSummary list and each summary's PositionDetail list, and the wrapper of realtime
 * position quantities. Array forms are built with nulls so that one value lands at a chosen index.
 * This checks that each level takes its values in declaration order and refuses the wrong length.
 * Refusals at every depth check that field types, duplicates, B/S sides and null list entries are
 * handled the same way all the way down. One test compares the whole error text to pin the line
 * and column reported.
 */
#include "models/positions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;

// Joins n JSON nulls with commas and adds no brackets. nulls(0) is empty and nulls(3) gives
// null,null,null.
std::string nulls(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += i ? ",null" : "null";
    return out;
}

// A summary with a detail list, keys out of table order, a side in both
// spellings and an undeclared key that must be skipped.
const std::string kPositions =
    R"({"positionSummaries":[{"positionDetails":[{"fee":"","buySell":"S","no":"d1"},{}],"symbol":"2330","buySell":{"B":null}},)"
    R"({"positionDetails":null,"Symbol":{"x":[1]}}],"accountSummary":{"marginLimit":"9"},"dividendAmount":"-1,234.50","no":"N"})";

// buySell reads both as "S" and as the map {"B":null}. Keys in another case, such as Symbol, are
// skipped with their nested values.
TEST(PositionResponse, ReadsNestedRecordsInBothForms) {
    auto r = read_answer<PositionResponse>(kPositions);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->no, "N");
    // The amount stays exactly as written, sign and comma included.
    EXPECT_EQ(r->dividendAmount, "-1,234.50");
    EXPECT_FALSE(r->cost.has_value());
    ASSERT_TRUE(r->accountSummary.has_value());
    EXPECT_EQ(r->accountSummary->marginLimit, "9");
    ASSERT_TRUE(r->positionSummaries.has_value());
    ASSERT_EQ(r->positionSummaries->size(), 2u);
    const PositionSummary& first = (*r->positionSummaries)[0];
    EXPECT_EQ(first.symbol, "2330");
    EXPECT_EQ(first.buySell, BSAction::Buy);
    ASSERT_TRUE(first.positionDetails.has_value());
    ASSERT_EQ(first.positionDetails->size(), 2u);
    EXPECT_EQ((*first.positionDetails)[0].buySell, BSAction::Sell);
    EXPECT_EQ((*first.positionDetails)[0].fee, "");
    EXPECT_EQ((*first.positionDetails)[0].no, "d1");
    // An empty object gives a detail with every field absent.
    EXPECT_FALSE((*first.positionDetails)[1].no.has_value());
    const PositionSummary& second = (*r->positionSummaries)[1];
    EXPECT_FALSE(second.positionDetails.has_value());
    EXPECT_FALSE(second.symbol.has_value());

    // The array forms: 27, 49 and 44 elements in table order.
    const std::string detail = "[" + nulls(4) + R"(,"S",)" + nulls(38) + R"(,"G")" + "]";
    const std::string summary = R"(["B",)" + nulls(8) + R"(,"S",)" + nulls(38) + ",[" + detail + "]]";
    auto a = read_answer<PositionResponse>(R"(["N",)" + nulls(24) + R"(,[null,null,null,"L",)" + nulls(8) + "],[" +
                                     summary + "]]");
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ(a->no, "N");
    EXPECT_EQ(a->accountSummary->marginLimit, "L");
    ASSERT_EQ(a->positionSummaries->size(), 1u);
    const PositionSummary& s = (*a->positionSummaries)[0];
    EXPECT_EQ(s.branchId, "B");
    EXPECT_EQ(s.buySell, BSAction::Sell);
    ASSERT_EQ(s.positionDetails->size(), 1u);
    EXPECT_EQ((*s.positionDetails)[0].buySell, BSAction::Sell);
    EXPECT_EQ((*s.positionDetails)[0].guaranteeDefaultAmount, "G");

    // An all-null array and nulls written as object keys read the same as an empty object.
    for (const std::string& body :
         std::vector<std::string>{"{}", "[" + nulls(27) + "]", R"({"accountSummary":null,"positionSummaries":null})"}) {
        SCOPED_TRACE(body);
        auto empty = read_answer<PositionResponse>(body);
        ASSERT_TRUE(empty.ok()) << empty.error().message;
        EXPECT_FALSE(empty->no || empty->accountSummary || empty->positionSummaries);
    }
    // An empty object and an empty list are read as present, not as absent.
    auto lists = read_answer<PositionResponse>(R"({"accountSummary":{},"positionSummaries":[{"positionDetails":[]}]})");
    ASSERT_TRUE(lists.ok()) << lists.error().message;
    EXPECT_TRUE(lists->accountSummary.has_value());
    EXPECT_TRUE((*lists->positionSummaries)[0].positionDetails->empty());
}

// Text fields refuse numbers even when they look numeric. A side must be exactly B or S. List
// entries cannot be null. One element too few gives an invalid length, while one too many, such as
// 50 values for a 49-field summary, gives trailing characters.
TEST(PositionResponse, Refusals) {
    const std::string summary48 = "[" + nulls(48) + "]";
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"null", "invalid type: null, expected struct PositionResponse"},
        {R"("x")", "invalid type: string \"x\", expected struct PositionResponse"},
        {"[]", "invalid length 0, expected struct PositionResponse with 27 elements"},
        {"[" + nulls(26) + "]", "invalid length 26, expected struct PositionResponse with 27 elements"},
        {"[" + nulls(28) + "]", "trailing characters"},
        {R"({"cost":12.5})", "invalid type: floating point `12.5`, expected a string"},
        {R"({"cost":"1","cost":"1"})", "duplicate field `cost`"},
        {R"({"accountSummary":null,"accountSummary":{}})", "duplicate field `accountSummary`"},
        {R"({"accountSummary":true})", "invalid type: boolean `true`, expected struct AccountSummary"},
        {R"({"positionSummaries":{}})", "invalid type: map, expected a sequence"},
        {R"({"positionSummaries":[{},{},null]})", "invalid type: null, expected struct PositionSummary"},
        {R"({"positionSummaries":[)" + summary48 + "]}",
         "invalid length 48, expected struct PositionSummary with 49 elements"},
        {R"({"positionSummaries":[[)" + nulls(50) + "]]}", "trailing characters"},
        {R"({"positionSummaries":[{"cost":12.5}]})", "invalid type: floating point `12.5`, expected a string"},
        {R"({"positionSummaries":[{"symbol":null,"symbol":"2330"}]})", "duplicate field `symbol`"},
        {R"({"positionSummaries":[{"buySell":"X"}]})", "unknown variant `X`, expected `B` or `S`"},
        {R"({"positionSummaries":[{"buySell":"Buy"}]})", "unknown variant `Buy`, expected `B` or `S`"},
        {R"({"positionSummaries":[{"positionDetails":{}}]})", "invalid type: map, expected a sequence"},
        {R"({"positionSummaries":[{"positionDetails":["s"]}]})",
         "invalid type: string \"s\", expected struct PositionDetail"},
        {R"({"positionSummaries":[{"positionDetails":[null]}]})", "invalid type: null, expected struct PositionDetail"},
        {R"({"positionSummaries":[{"positionDetails":[[)" + nulls(43) + "]]}]}",
         "invalid length 43, expected struct PositionDetail with 44 elements"},
        {R"({"positionSummaries":[{"positionDetails":[{"fee":12}]}]})", "invalid type: integer `12`, expected a string"},
        {R"({"positionSummaries":[{"positionDetails":[{"buySell":"b"}]}]})", "unknown variant `b`, expected `B` or `S`"},
        {R"({"positionSummaries":[{"positionDetails":[{"fee":null,"fee":"1"}]}]})", "duplicate field `fee`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<PositionResponse>(c.body)), c.error);
    }
}

// Whole texts, positions included: the byte looked at counts.
TEST(PositionResponse, Positions) {
    const struct {
        std::string body;
        std::string text;
    } cases[] = {
        {"", "Failed to read JSON: EOF while parsing a value at line 1 column 0"},
        {"null", "Failed to read JSON: invalid type: null, expected struct PositionResponse at line 1 column 4"},
        {"{} x", "Failed to read JSON: trailing characters at line 1 column 4"},
        {"{\"cost\":12.5}", "Failed to read JSON: invalid type: floating point `12.5`, expected a string at line 1 column 13"},
        {"{\n\"positionSummaries\":{}}",
         "Failed to read JSON: invalid type: map, expected a sequence at line 2 column 21"},
        {"{\"cost\":\"1\",\"cost\" :", "Failed to read JSON: duplicate field `cost` at line 1 column 20"},
        {"[]", "Failed to read JSON: invalid length 0, expected struct PositionResponse with 27 elements at line 1 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = read_answer<PositionResponse>(c.body);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.text);
    }
}

TEST(RealtimePositionQuantityWrapper, Reads) {
    // Same wrapper forms as the order lists. An unknown key holding a list of objects is skipped.
    for (const char* body : {"{}", R"({"realtimePositionQuantities":null})", R"({"realtimePositionQuantities":[]})",
                             R"({"other":[{"symbol":1}]})", "[null]", "[[]]"}) {
        SCOPED_TRACE(body);
        auto w = read_answer<RealtimePositionQuantityWrapper>(body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        EXPECT_TRUE(take_realtime_position_quantities(std::move(w).value()).empty());
    }
    // Three items: an object with a null enum, an empty text and a skipped case-variant key; an
    // empty object; and a 28-value array whose last value is todayOddLotSellExecutedQuantity.
    auto w = read_answer<RealtimePositionQuantityWrapper>(
        R"({"realtimePositionQuantities":[{"symbol":"2330","marketType":null,"currentPrice":"","Symbol":[{}]},{},)"
        "[" + nulls(27) + R"(,"last"]]})");
    ASSERT_TRUE(w.ok()) << w.error().message;
    auto list = take_realtime_position_quantities(std::move(w).value());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].symbol, "2330");
    EXPECT_FALSE(list[0].marketType.has_value());
    EXPECT_EQ(list[0].currentPrice, "");
    EXPECT_FALSE(list[1].symbol.has_value());
    EXPECT_EQ(list[2].todayOddLotSellExecutedQuantity, "last");
    EXPECT_FALSE(list[2].symbol.has_value());
}

// In the one-element array form, that element must itself be the list, so an object there is a map
// where a sequence is expected. A comma before ] and a missing comma between items give their own
// messages.
TEST(RealtimePositionQuantityWrapper, Refusals) {
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"[]", "invalid length 0, expected struct RealtimePositionQuantityWrapper with 1 element"},
        {R"([{"symbol":"X"}])", "invalid type: map, expected a sequence"},
        {"[[],1]", "trailing characters"},
        {"null", "invalid type: null, expected struct RealtimePositionQuantityWrapper"},
        {R"({"realtimePositionQuantities":null,"realtimePositionQuantities":[]})",
         "duplicate field `realtimePositionQuantities`"},
        {R"({"realtimePositionQuantities":{}})", "invalid type: map, expected a sequence"},
        {R"({"realtimePositionQuantities":[{"currentPrice":600}]})", "invalid type: integer `600`, expected a string"},
        {R"({"realtimePositionQuantities":[{"symbol":"A","symbol":"A"}]})", "duplicate field `symbol`"},
        {R"({"realtimePositionQuantities":[null]})", "invalid type: null, expected struct RealtimePositionQuantityOutput"},
        {R"({"realtimePositionQuantities":[[)" + nulls(27) + "]]}",
         "invalid length 27, expected struct RealtimePositionQuantityOutput with 28 elements"},
        {R"({"realtimePositionQuantities":[[)" + nulls(29) + "]]}", "trailing characters"},
        {R"({"realtimePositionQuantities":[{},]})", "trailing comma"},
        {R"({"realtimePositionQuantities":[{} {}]})", "expected `,` or `]`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<RealtimePositionQuantityWrapper>(c.body)), c.error);
    }
}

}  // namespace
}  // namespace tellsar::models
