/*
 * Checks how SettlementResponse and PaymentResponse are read from answer bodies through
 * read_answer, in both the keyed object form and the positional array form. It also checks which
 * bodies are refused, and with which message. Record fields are optional strings, so a missing key
 * or a null leaves a field absent, while an empty string stays a present value. The refusal tests
 * compare only the text that read_failure_message returns, so the exact wording of each failure is
 * pinned.
 */
#include "models/settlement.h"

#include <gtest/gtest.h>

#include <string>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;

TEST(SettlementResponse, DaysInBodyOrder) {
    // The array form of SettlementDailySummary is positional with five elements, so
    // ["B","C","D","E","F"] fills branchId, custId, sDate, tDate and netAmount in that order. The
    // trailing {} is a record with every field absent, and the list keeps body order.
    auto r = read_answer<SettlementResponse>(
        R"({"settlements":[{"netAmount":"-5","sDate":"A"},["B","C","D","E","F"],{}]})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->settlements->size(), 3u);
    const auto& days = *r->settlements;
    EXPECT_EQ(days[0].netAmount, "-5");
    EXPECT_EQ(days[0].sDate, "A");
    EXPECT_FALSE(days[0].tDate.has_value());
    EXPECT_EQ(days[1].branchId, "B");
    EXPECT_EQ(days[1].custId, "C");
    EXPECT_EQ(days[1].sDate, "D");
    EXPECT_EQ(days[1].tDate, "E");
    EXPECT_EQ(days[1].netAmount, "F");
    EXPECT_FALSE(days[2].branchId || days[2].custId || days[2].sDate || days[2].tDate || days[2].netAmount);

    // A missing key and an explicit null both leave the part absent. An empty list, checked below,
    // counts as present.
    for (const char* body : {"{}", R"({"accountSummary":null,"settlements":null})"}) {
        SCOPED_TRACE(body);
        auto none = read_answer<SettlementResponse>(body);
        ASSERT_TRUE(none.ok()) << none.error().message;
        EXPECT_FALSE(none->accountSummary || none->settlements);
    }
    auto summary = read_answer<SettlementResponse>(R"({"accountSummary":{"settlementNet":"5","marginLimit":"1"}})");
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    EXPECT_EQ(summary->accountSummary->marginLimit, "1");
    EXPECT_EQ(summary->accountSummary->settlementNet, "5");
    EXPECT_FALSE(summary->settlements.has_value());
    // The two-element array form puts accountSummary first and settlements second, so [null,[]]
    // reads the same as an empty settlements list.
    for (const char* body : {R"({"settlements":[]})", "[null,[]]"}) {
        SCOPED_TRACE(body);
        auto empty = read_answer<SettlementResponse>(body);
        ASSERT_TRUE(empty.ok()) << empty.error().message;
        ASSERT_TRUE(empty->settlements.has_value());
        EXPECT_TRUE(empty->settlements->empty());
    }
}

TEST(SettlementResponse, Refusals) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"settlements":[null]})", "invalid type: null, expected struct SettlementDailySummary"},
        {R"({"settlements":{}})", "invalid type: map, expected a sequence"},
        {R"({"settlements":[{"netAmount":100}]})", "invalid type: integer `100`, expected a string"},
        {R"({"settlements":[["B","C"]]})", "invalid length 2, expected struct SettlementDailySummary with 5 elements"},
        {R"({"settlements":null,"settlements":[]})", "duplicate field `settlements`"},
        {R"({"accountSummary":[]})", "invalid length 0, expected struct AccountSummary with 12 elements"},
        {"[null]", "invalid length 1, expected struct SettlementResponse with 2 elements"},
        {R"("x")", "invalid type: string \"x\", expected struct SettlementResponse"},
    };
    // A null element is refused even inside a list, since null is not a record. A two-value array
    // is too short for the five-element form. A repeated key is refused even when its first value
    // was null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<SettlementResponse>(c.body)), c.error);
    }
}

TEST(PaymentResponse, EachTotalIsOneRecord) {
    // The object form skips unknown keys such as "SDate", whose case differs from sDate, and keeps
    // "" as a present empty value. netAmount stays the text "-1,234.5" and is not parsed as a
    // number. settleSum uses its five-element array form, where the null in third place leaves fee
    // absent.
    auto r = read_answer<PaymentResponse>(
        R"({"settleDebitSum":{"netAmount":"3","shortSellingFee":"f"},"settleCreditSum":{"openShortCollateral":"o"},)"
        R"("settleSum":["1","2",null,"4","5"],"netAmount":"-1,234.5","SDate":"x","sDate":""})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->sDate, "");
    EXPECT_EQ(r->netAmount, "-1,234.5");
    ASSERT_TRUE(r->settleSum.has_value());
    EXPECT_EQ(r->settleSum->buyAmount, "1");
    EXPECT_EQ(r->settleSum->sellAmount, "2");
    EXPECT_FALSE(r->settleSum->fee.has_value());
    EXPECT_EQ(r->settleSum->tax, "4");
    EXPECT_EQ(r->settleSum->netAmount, "5");
    EXPECT_EQ(r->settleCreditSum->openShortCollateral, "o");
    EXPECT_EQ(r->settleDebitSum->shortSellingFee, "f");
    EXPECT_EQ(r->settleDebitSum->netAmount, "3");

    // The six-element array form gives tDate the second place, and the three trailing nulls leave
    // all three summaries absent.
    auto array = read_answer<PaymentResponse>(R"(["a","b","c",null,null,null])");
    ASSERT_TRUE(array.ok()) << array.error().message;
    EXPECT_EQ(array->tDate, "b");
    EXPECT_FALSE(array->settleSum || array->settleCreditSum || array->settleDebitSum);

    // Whitespace after the value, including CR, LF and tab, is accepted.
    auto nulls = read_answer<PaymentResponse>("{\"settleSum\":null,\"sDate\":null}\r\n \t");
    ASSERT_TRUE(nulls.ok()) << nulls.error().message;
    EXPECT_FALSE(nulls->settleSum || nulls->sDate);
}

TEST(PaymentResponse, Refusals) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"settleSum":["1","2",null,"4"]})", "invalid length 4, expected struct SettlementSummary with 5 elements"},
        {R"({"settleSum":["1","2",null,"4","5","6"]})", "trailing characters"},
        {R"({"settleSum":[{"fee":"1"}]})", "invalid type: map, expected a string"},
        {R"({"settleCreditSum":[]})", "invalid length 0, expected struct SettlementMarginSummary with 14 elements"},
        {R"({"settleDebitSum":"x"})", "invalid type: string \"x\", expected struct SettlementShortSummary"},
        {R"({"netAmount":1})", "invalid type: integer `1`, expected a string"},
        {R"({"sDate":null,"sDate":"1"})", "duplicate field `sDate`"},
        {R"(["a","b","c"])", "invalid length 3, expected struct PaymentResponse with 6 elements"},
        {R"(["a","b","c",null,null,null,null])", "trailing characters"},
        {"null", "invalid type: null, expected struct PaymentResponse"},
        {"{} {}", "trailing characters"},
        {"", "EOF while parsing a value"},
    };
    // An array longer than its struct is refused as "trailing characters" rather than by length,
    // both nested and at top level. A short array names its length. The empty body fails with the
    // EOF message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<PaymentResponse>(c.body)), c.error);
    }
}

}  // namespace
}  // namespace tellsar::models
