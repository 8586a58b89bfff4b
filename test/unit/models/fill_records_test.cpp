/*
 * Checks how fill records and fill summaries are read from broker answer bodies, in both the
 * object form and the positional array form, and the error text that each refused body yields.
 * read_fill and read_detail put one record into its wrapper's list, read it with read_answer and
 * unwrap it with take_fills, so every case takes the same path as a whole answer. Failure texts
 * are compared after read_failure_message has checked and removed the shared prefix and the
 * position.
 */
#include "models/fill_records.h"

#include <gtest/gtest.h>

#include <string>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;

// Object form: marketType is the string "2", payment and filledQty are negative and still
// accepted, and filledPrice is written as 1e2, which reads as 100.0.
const std::string kFill =
    R"({"orderNo":"A1","sysCode":"4Z","symbol":"2330","mktSeqNo":"9","marketType":"2","market":"T",)"
    R"("buySell":"B","orderType":"3","payment":-100,"filledDate":"20240102","filledTime":"090001",)"
    R"("filledQty":-1,"filledPrice":1e2})";
// The same record as kFill in array form, with 13 values in declaration order; here marketType is
// the number 2 and buySell is the one-key object {"B":null}, which reads as Buy just as the string
// "B" does.
const std::string kFillArray = R"(["A1","4Z","2330","9",2,"T",{"B":null},"3",-100,"20240102","090001",-1,100])";

// Places the record text as the only element of filledRecords, so kFill becomes
// {"filledRecords":[{...}]}; a read error passes through unchanged, and a list that does not hold
// exactly one record becomes a failure of its own.
Result<FilledRecordOutput> read_fill(const std::string& record) {
    auto w = read_answer<FilledRecordWrapper>(R"({"filledRecords":[)" + record + "]}");
    if (!w) return fail(std::move(w).error());
    auto list = take_fills(std::move(w).value());
    if (list.size() != 1) return fail("not one record");
    return std::move(list[0]);
}

// Same as read_fill, but the record goes under the filledSummary key of FilledDetailWrapper.
Result<FilledDetailOutput> read_detail(const std::string& record) {
    auto w = read_answer<FilledDetailWrapper>(R"({"filledSummary":[)" + record + "]}");
    if (!w) return fail(std::move(w).error());
    auto list = take_fills(std::move(w).value());
    if (list.size() != 1) return fail("not one record");
    return std::move(list[0]);
}

TEST(FilledRecordOutput, BothFormsAndEnumCodes) {
    for (const std::string& body : {kFill, kFillArray}) {
        SCOPED_TRACE(body);
        auto r = read_fill(body);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->marketType, MarketType::Fixing);  // "2" and 2 alike
        EXPECT_EQ(r->buySell, BSAction::Buy);
        EXPECT_EQ(r->orderType, OrderType::Margin);
        EXPECT_EQ(r->payment, -100.0);
        EXPECT_EQ(r->filledQty, -1);
        EXPECT_EQ(r->filledPrice, 100.0);
        EXPECT_EQ(r->filledTime, "090001");
        EXPECT_EQ(r->mktSeqNo, "9");
    }
    // A record with only the required numbers plus marketType and orderType: marketType 4 reads as
    // Emg, the unknown orderType code "B" reads as Unsupport rather than failing, and "OrderNo"
    // differs in case from orderNo, so it is skipped and orderNo stays absent.
    auto minimal = read_fill(R"({"marketType":4,"payment":1,"filledQty":1,"filledPrice":1,"orderType":"B","OrderNo":"x"})");
    ASSERT_TRUE(minimal.ok()) << minimal.error().message;
    EXPECT_EQ(minimal->marketType, MarketType::Emg);
    EXPECT_EQ(minimal->orderType, OrderType::Unsupport);
    EXPECT_FALSE(minimal->orderNo.has_value());  // "OrderNo" is not the field
    EXPECT_FALSE(minimal->buySell.has_value());
}

// Types are strict: a quoted number is no f64, 1.0 is no i32, 2147483648 is outside i32, a
// repeated key is refused even with a new value, and orderType must be a string; with only
// marketType present, payment is the missing field named, and the array form needs exactly 13
// values.
TEST(FilledRecordOutput, Refusals) {
    const struct {
        std::string record;
        const char* error;
    } cases[] = {
        {R"({"marketType":"1"})", "missing field `payment`"},
        {R"({"marketType":"1","payment":1,"filledQty":1})", "missing field `filledPrice`"},
        {"{}", "missing field `marketType`"},
        {R"({"marketType":"1","payment":"100","filledQty":1,"filledPrice":1})", "invalid type: string \"100\", expected f64"},
        {R"({"marketType":"1","payment":null,"filledQty":1,"filledPrice":1})", "invalid type: null, expected f64"},
        {R"({"marketType":"1","payment":1,"filledQty":1.0,"filledPrice":1})", "invalid type: floating point `1`, expected i32"},
        {R"({"marketType":"1","payment":1,"filledQty":2147483648,"filledPrice":1})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"marketType":0,"payment":1,"filledQty":1,"filledPrice":1})", "Invalid market type number: 0"},
        {R"({"marketType":"1","payment":1,"payment":2,"filledQty":1,"filledPrice":1})", "duplicate field `payment`"},
        {R"({"marketType":"1","payment":1,"filledQty":1,"filledPrice":1,"orderType":0})",
         "invalid type: integer `0`, expected a string"},
        {kFillArray.substr(0, kFillArray.rfind(',')) + "]",
         "invalid length 12, expected struct FilledRecordOutput with 13 elements"},
        {kFillArray.substr(0, kFillArray.size() - 1) + ",1]", "trailing characters"},
        {"\"x\"", "invalid type: string \"x\", expected struct FilledRecordOutput"},
    };
    // Dropping the last array value gives a length error, while one value too many gives trailing
    // characters instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(read_failure_message(read_fill(c.record)), c.error);
    }
}

// In the summary record marketType is a plain i32 and orderType a plain optional string, so 9 and
// "B" are kept as given and not mapped to enums, and the string "2" is refused.
TEST(FilledDetailOutput, PlainMarketAndOrderType) {
    auto r = read_detail(R"({"marketType":9,"orderType":"B","buySell":"S","payment":100,"filledQty":5,"filledAvgPrice":12.25})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->marketType, 9);
    EXPECT_EQ(r->orderType, "B");
    EXPECT_EQ(r->buySell, BSAction::Sell);
    EXPECT_EQ(r->filledAvgPrice, 12.25);

    // Array form with 11 values, in which orderType comes back absent from its null.
    auto arr = read_detail(R"(["A","4Z","2330",2,"T",null,null,1,"d",1,2])");
    ASSERT_TRUE(arr.ok()) << arr.error().message;
    EXPECT_EQ(arr->marketType, 2);
    EXPECT_FALSE(arr->orderType.has_value());

    const struct {
        const char* record;
        const char* error;
    } cases[] = {
        {R"({"marketType":"2","payment":1,"filledQty":1,"filledAvgPrice":1})",
         "invalid type: string \"2\", expected i32"},
        {R"({"marketType":2,"payment":1,"filledQty":1})", "missing field `filledAvgPrice`"},
        {R"(["A","4Z","2330",2,"T",null,null,1,"d",1])",
         "invalid length 10, expected struct FilledDetailOutput with 11 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(read_failure_message(read_detail(c.record)), c.error);
    }
}

// An absent key, null or an empty list gives an empty list from take_fills, and so do [[]] and
// [null] for the record wrapper in array form; that array form needs exactly one element, so []
// fails and [[],[]] leaves trailing characters.
TEST(FillWrappers, AbsentAndEmptyLists) {
    for (const char* body : {"{}", R"({"filledRecords":null})", R"({"filledRecords":[]})", "[[]]", "[null]"}) {
        SCOPED_TRACE(body);
        auto w = read_answer<FilledRecordWrapper>(body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        EXPECT_TRUE(take_fills(std::move(w).value()).empty());
    }
    for (const char* body : {"{}", R"({"filledSummary":null})", R"({"filledSummary":[]})"}) {
        SCOPED_TRACE(body);
        auto w = read_answer<FilledDetailWrapper>(body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        EXPECT_TRUE(take_fills(std::move(w).value()).empty());
    }
    EXPECT_EQ(read_failure_message(read_answer<FilledRecordWrapper>("[]")),
              "invalid length 0, expected struct FilledRecordWrapper with 1 element");
    EXPECT_EQ(read_failure_message(read_answer<FilledDetailWrapper>("[]")),
              "invalid length 0, expected struct FilledDetailWrapper with 1 element");
    EXPECT_EQ(read_failure_message(read_answer<FilledDetailWrapper>(R"({"filledSummary":[],"filledSummary":[]})")),
              "duplicate field `filledSummary`");
    EXPECT_EQ(read_failure_message(read_answer<FilledRecordWrapper>("[[],[]]")), "trailing characters");
    EXPECT_EQ(read_failure_message(read_answer<FilledRecordWrapper>("1")),
              "invalid type: integer `1`, expected struct FilledRecordWrapper");
    // the first bad record fails the whole list
    EXPECT_EQ(read_failure_message(read_answer<FilledRecordWrapper>(
                  R"({"filledRecords":[{"marketType":1,"payment":1,"filledQty":1,"filledPrice":1},{}]})")),
              "missing field `marketType`");
}

// read_filled_record_output reads only the list value and leaves the reader right after it, so the
// outer closing bracket is still unread.
TEST(FillWrappers, ValueReadersStandAtTheValue) {
    json::Reader r(R"([{"marketType":1,"payment":1,"filledQty":1,"filledPrice":1}] ])");
    auto list = read_filled_record_output(r);
    ASSERT_TRUE(list.ok()) << list.error().text();
    ASSERT_TRUE(list->has_value());
    EXPECT_EQ((*list)->size(), 1u);
    // peek_nonws skips the space, and the next byte is the outer ].
    EXPECT_EQ(r.peek_nonws(), ']');

    // A null list reads as an empty optional, not as an empty list.
    json::Reader n("null");
    auto none = read_filled_detail_output(n);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace tellsar::models
