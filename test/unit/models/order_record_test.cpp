/*
 * Tests how order records are read from JSON, both alone and inside the intraday and history
 * wrappers that carry lists of them. Most tests pass one record through read_one, which wraps it
 * with list_of, reads an IntradayOrderRecordWrapper with read_answer and takes the list out with
 * take_orders. The tests cover the object and array spellings of a record, the mapping of enum
 * codes, absent versus null fields, skipped unknown keys, and the exact refusal messages. The last
 * test drives the list and record readers on a json::Reader directly, to check where the reader is
 * left standing.
 */
#include "models/order_record.h"

#include <gtest/gtest.h>

#include <string>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;

// Holds only seven keys. The refusals show that dropping canCancel, marketType or priceType fails,
// and the first test shows that every other field stays absent.
const std::string kRequiredOnly =
    R"({"marketType":"1","priceType":0,"orderPrice":100,"orgQty":3,"filledQty":1,"celQty":0,"canCancel":true})";

// Sets all 25 fields. Enum codes are mixed between text and number here (marketType 5, priceType
// "4") so that both spellings are read.
const std::string kFull =
    R"({"workDate":"20240102","orderDate":"20240102","orderTime":"090001","sysCode":"4Z","orderNo":"A0001",)"
    R"("symbol":"2330","buySell":"S","market":"TAISDA","marketType":5,"priceType":"4","timeInForce":"I",)"
    R"("orderType":"a","orderPrice":512.5,"orgQty":1000,"filledQty":200,"celQty":-1,"canCancel":false,)"
    R"("errCode":"","errMsg":"ok","seqNo":"7","isPreOrder":true,"preOrderNo":"P1","avgPrice":511.75,)"
    R"("chgTime":"100000","chgDate":"20240103"})";

// The same 25 values as kFull, in declaration order. buySell and timeInForce are written as
// one-key maps such as {"S":null}, and they must read the same as the plain strings in kFull.
const std::string kFullArray =
    R"(["20240102","20240102","090001","4Z","A0001","2330",{"S":null},"TAISDA",5,"4",{"I":null},"a",)"
    R"(512.5,1000,200,-1,false,"","ok","7",true,"P1",511.75,"100000","20240103"])";

// The body of an intraday order list holding one record.
std::string list_of(const std::string& record) { return R"({"intradayOrders":[)" + record + "]}"; }

// Fails with the reader's own error when the body is refused. It also fails when the list does not
// hold exactly one record, so every caller sees either one record or a message.
Result<OrderRecord> read_one(const std::string& record) {
    auto w = read_answer<IntradayOrderRecordWrapper>(list_of(record));
    // The error is passed on unchanged, so the refusal tables compare the reader's own text.
    if (!w) return fail(std::move(w).error());
    auto list = take_orders(std::move(w).value());
    if (list.size() != 1) return fail("not one record");
    return std::move(list[0]);
}

// A default-built OrderRecord with only the seven keys set must equal the read record. This shows
// marketType "1" becomes Common and priceType 0 becomes Limit.
TEST(OrderRecordJson, RequiredFieldsOnlyLeaveTheRestAbsent) {
    auto r = read_one(kRequiredOnly);
    ASSERT_TRUE(r.ok()) << r.error().message;
    OrderRecord expected;
    expected.marketType = MarketType::Common;
    expected.priceType = PriceType::Limit;
    expected.orderPrice = 100.0;
    expected.orgQty = 3;
    expected.filledQty = 1;
    expected.celQty = 0;
    expected.canCancel = true;
    // The comparison covers the whole record, so any field read as present from the seven keys
    // would fail here.
    EXPECT_EQ(*r, expected);
}

// Worked mapping: marketType 5 gives IntradayOdd, priceType "4" gives Market, "I" gives IOC and
// "a" gives DayTradeShort.
TEST(OrderRecordJson, ObjectAndArrayFormsGiveTheSameRecord) {
    auto obj = read_one(kFull);
    auto arr = read_one(kFullArray);
    ASSERT_TRUE(obj.ok()) << obj.error().message;
    ASSERT_TRUE(arr.ok()) << arr.error().message;
    EXPECT_EQ(*obj, *arr);
    EXPECT_EQ(obj->buySell, BSAction::Sell);
    EXPECT_EQ(obj->marketType, MarketType::IntradayOdd);
    EXPECT_EQ(obj->priceType, PriceType::Market);
    EXPECT_EQ(obj->timeInForce, TimeInForce::IOC);
    EXPECT_EQ(obj->orderType, OrderType::DayTradeShort);
    EXPECT_EQ(obj->orderPrice, 512.5);
    // A negative quantity is accepted as long as it fits the integer type.
    EXPECT_EQ(obj->celQty, -1);
    // errCode was written as "" and is read as a present, empty string, not as absent.
    EXPECT_EQ(obj->errCode, "");  // the empty text is present
    EXPECT_EQ(obj->isPreOrder, true);
    EXPECT_EQ(obj->avgPrice, 511.75);
    EXPECT_EQ(obj->chgDate, "20240103");
}

// Replaces the value of one key in the required-only record.
std::string with(const std::string& key, const std::string& value) {
    // Inserts `,"key":value` just before the closing brace. The value is raw text, so it can carry
    // more keys. For example, with("seqNo", R"("1","seqNo":null)") ends in
    // "canCancel":true,"seqNo":"1","seqNo":null}.
    std::string s = kRequiredOnly;
    s.insert(s.size() - 1, ",\"" + key + "\":" + value);
    return s;
}

TEST(OrderRecordJson, FieldValues) {
    {
        // An unlisted order type code is read as Unsupport rather than refused, unlike buySell,
        // where "b" is refused.
        auto r = read_one(with("orderType", R"("B")"));
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->orderType, OrderType::Unsupport);
    }
    {
        // For the optional enum fields, null reads as absent.
        auto r = read_one(with("orderType", "null"));
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_FALSE(r->orderType.has_value());
        auto b = read_one(with("buySell", "null"));
        ASSERT_TRUE(b.ok()) << b.error().message;
        EXPECT_FALSE(b->buySell.has_value());
    }
    {
        // unknown keys are skipped, even repeated ones and nested values
        auto r = read_one(with("mktSeqNo", R"("1","mktSeqNo":[{"a":[]}],"MarketType":null)"));
        // Keys match with case: MarketType is skipped as unknown and does not count as a second
        // marketType.
        ASSERT_TRUE(r.ok()) << r.error().message;
    }
}

// Each case compares only the message text, without the prefix and position. orgQty 2147483648 is
// one past the largest 32-bit signed value, so it is an invalid value and not an invalid type. A
// duplicate is refused whichever copy is null. When both marketType and orderPrice are missing,
// marketType is the one reported.
TEST(OrderRecordJson, Refusals) {
    const struct {
        std::string record;
        const char* error;
    } cases[] = {
        {R"({"marketType":null,"priceType":0,"orderPrice":1,"orgQty":1,"filledQty":1,"celQty":1,"canCancel":true})",
         "Expected string or number for market type"},
        {R"({"marketType":"1","priceType":5,"orderPrice":1,"orgQty":1,"filledQty":1,"celQty":1,"canCancel":true})",
         "Invalid price type number: 5"},
        {R"({"marketType":"1","priceType":0,"orderPrice":"12.5","orgQty":1,"filledQty":1,"celQty":1,"canCancel":true})",
         "invalid type: string \"12.5\", expected f64"},
        {R"({"marketType":"1","priceType":0,"orderPrice":1,"orgQty":1.5,"filledQty":1,"celQty":1,"canCancel":true})",
         "invalid type: floating point `1.5`, expected i32"},
        {R"({"marketType":"1","priceType":0,"orderPrice":1,"orgQty":2147483648,"filledQty":1,"celQty":1,"canCancel":true})",
         "invalid value: integer `2147483648`, expected i32"},
        {with("seqNo", R"("1","seqNo":null)"), "duplicate field `seqNo`"},
        {with("seqNo", R"(null,"seqNo":"1")"), "duplicate field `seqNo`"},
        {with("buySell", R"("b")"), "unknown variant `b`, expected `B` or `S`"},
        {with("isPreOrder", R"("true")"), "invalid type: string \"true\", expected a boolean"},
        {R"({"marketType":"1","priceType":0,"orderPrice":1,"orgQty":1,"filledQty":1,"celQty":1})",
         "missing field `canCancel`"},
        {R"({"priceType":0,"orgQty":1,"filledQty":1,"celQty":1,"canCancel":true})", "missing field `marketType`"},
        {R"({"marketType":"1","orderPrice":1,"orgQty":1,"filledQty":1,"celQty":1,"canCancel":true})",
         "missing field `priceType`"},
        {kFullArray.substr(0, kFullArray.rfind(',')) + "]",
         "invalid length 24, expected struct OrderRecord with 25 elements"},
        {kFullArray.substr(0, kFullArray.size() - 1) + ",null]", "trailing characters"},
        {"null", "invalid type: null, expected struct OrderRecord"},
        {"7", "invalid type: integer `7`, expected struct OrderRecord"},
    };
    // SCOPED_TRACE adds the record text to any failure, so it is clear which row broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(read_failure_message(read_one(c.record)), c.error);
    }
}

// A wrapper is either an object with an intradayOrders key or a one-element array holding the
// list. Absent, null and empty lists all give zero records from take_orders.
TEST(OrderRecordWrappers, AbsentListsAndWrapperForms) {
    const struct {
        const char* body;
        size_t records;  // with an empty or absent list
    } ok_cases[] = {
        {"{}", 0}, {R"({"intradayOrders":null})", 0}, {R"({"intradayOrders":[]})", 0},
        {"[null]", 0}, {"[[]]", 0}, {R"({"other":[[[]]],"intradayOrders":[]})", 0},
    };
    for (const auto& c : ok_cases) {
        SCOPED_TRACE(c.body);
        auto w = read_answer<IntradayOrderRecordWrapper>(c.body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        EXPECT_EQ(take_orders(std::move(w).value()).size(), c.records);
    }
    // One record in object form and one in array form, in the same history list, must read as
    // equal records.
    auto two = read_answer<HistoryOrderRecordWrapper>(R"({"historyOrders":[)" + kFull + "," + kFullArray + "]}");
    ASSERT_TRUE(two.ok()) << two.error().message;
    auto list = take_orders(std::move(two).value());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], list[1]);

    // The array form needs exactly one element. A list entry may not be null. A map is refused
    // where the list belongs, and a duplicate key is refused even when the second copy is null.
    const struct {
        const char* body;
        const char* error;
    } bad[] = {
        {"[]", "invalid length 0, expected struct IntradayOrderRecordWrapper with 1 element"},
        {"[[],[]]", "trailing characters"},
        {R"({"intradayOrders":[],"intradayOrders":null})", "duplicate field `intradayOrders`"},
        {R"({"intradayOrders":{}})", "invalid type: map, expected a sequence"},
        {R"({"intradayOrders":[null]})", "invalid type: null, expected struct OrderRecord"},
        {"true", "invalid type: boolean `true`, expected struct IntradayOrderRecordWrapper"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<IntradayOrderRecordWrapper>(c.body)), c.error);
    }
    // Each wrapper names its own struct in the length message.
    EXPECT_EQ(read_failure_message(read_answer<HistoryOrderRecordWrapper>("[]")),
              "invalid length 0, expected struct HistoryOrderRecordWrapper with 1 element");
}

// After null, the list reader leaves the reader on the next byte, so the comma is still to be
// read. After a full list, the reader is at the end. read_order_record takes the array form
// directly, with no wrapper.
TEST(OrderRecordWrappers, ListReaderStandsAtTheValue) {
    json::Reader r(" null ,");
    auto none = read_optional_order_record_list(r);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(r.peek_nonws(), ',');

    std::string text = "[" + kRequiredOnly + "," + kRequiredOnly + "]";
    json::Reader r2(text);
    auto two = read_optional_order_record_list(r2);
    ASSERT_TRUE(two.ok()) << two.error().text();
    ASSERT_TRUE(two->has_value());
    EXPECT_EQ((*two)->size(), 2u);
    EXPECT_TRUE(r2.at_end());

    json::Reader r3(kFullArray);
    auto one = read_order_record(r3);
    ASSERT_TRUE(one.ok()) << one.error().text();
    EXPECT_EQ(one->symbol, "2330");
}

}  // namespace
}  // namespace tellsar::models
