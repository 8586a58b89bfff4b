/*
 * Tests how the order validation, order placement and order change answers are read, in object and
 * array forms. It also checks the full error text, with its prefix and line and column, for empty
 * bodies, bad types, huge numbers and missing fields. Table rows either expect a value or expect
 * the reader's message, which read_failure_message returns without prefix or position.
 */
#include "models/order_responses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;

// When error is nullptr the read must succeed and orderData must equal order_data. Otherwise only
// the message is compared and order_data is not looked at.
struct ValidationCase {
    const char* body;
    std::optional<std::string> order_data;  // expected when the read succeeds
    const char* error;                       // the reader's message, or nullptr
};

// orderData is optional: null, an absent key and [null] all give nullopt. Braces inside the string
// are kept as written. An empty body fails before any value is read.
TEST(OrderValidationOutput, ObjectAndArrayForms) {
    const ValidationCase cases[] = {
        {R"({"orderData":"X"})", "X", nullptr},
        {R"(["X"])", "X", nullptr},
        {R"({"orderData":null})", std::nullopt, nullptr},
        {"[null]", std::nullopt, nullptr},
        {"{}", std::nullopt, nullptr},
        {R"( {"other":[1,{"a":null}],"orderData":"id={{idno}}"} )", "id={{idno}}", nullptr},
        {"[]", std::nullopt, "invalid length 0, expected struct OrderValidationOutput with 1 element"},
        {R"(["a","b"])", std::nullopt, "trailing characters"},
        {R"({"orderData":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
        {R"({"orderData":"a","orderData":null})", std::nullopt, "duplicate field `orderData`"},
        {"null", std::nullopt, "invalid type: null, expected struct OrderValidationOutput"},
        {"", std::nullopt, "EOF while parsing a value"},
        {R"({"orderData":"X"}x)", std::nullopt, "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = read_answer<OrderValidationOutput>(c.body);
        // The row's kind is chosen by whether an error text is set.
        if (c.error) {
            EXPECT_EQ(read_failure_message(r), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->orderData, c.order_data);
        }
    }
}

TEST(PlaceOrderResponse, ReadsEveryFieldInBothForms) {
    // The unknown key "x" with an object value is skipped. The array form takes orderDate,
    // orderTime, workDate, isPreOrder and orderNo, in that order.
    for (const char* body : {R"({"orderDate":"D1","orderTime":"T1","workDate":"W1","isPreOrder":true,"orderNo":"N1","x":{}})",
                             R"(["D1","T1","W1",true,"N1"])"}) {
        SCOPED_TRACE(body);
        auto r = read_answer<PlaceOrderResponse>(body);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->orderDate, "D1");
        EXPECT_EQ(r->orderTime, "T1");
        EXPECT_EQ(r->workDate, "W1");
        EXPECT_TRUE(r->isPreOrder);
        EXPECT_EQ(r->orderNo, "N1");
    }
}

// All five fields are required, and null does not stand in for orderNo. When several fields are
// missing, the earliest in declaration order is named: orderTime before workDate.
TEST(PlaceOrderResponse, RefusesWhatIsNotAPlacement) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"orderDate":"D1","orderTime":"T1","workDate":"W1","isPreOrder":false})", "missing field `orderNo`"},
        {R"({"orderDate":"D1","orderTime":"T1","workDate":"W1","isPreOrder":false,"orderNo":null})",
         "invalid type: null, expected a string"},
        {R"({"orderDate":"D1","orderTime":"T1","workDate":"W1","isPreOrder":"N","orderNo":"N1"})",
         "invalid type: string \"N\", expected a boolean"},
        // the first missing field in declaration order is reported
        {R"({"orderDate":"D1","isPreOrder":false,"orderNo":"N1"})", "missing field `orderTime`"},
        {R"({"orderNo":"N1"})", "missing field `orderDate`"},
        {R"(["D1","T1","W1",true])", "invalid length 4, expected struct PlaceOrderResponse with 5 elements"},
        {R"(["D1","T1","W1",true,"N1",null])", "trailing characters"},
        {R"({"orderNo":"a","orderDate":"D1","orderNo":"b"})", "duplicate field `orderNo`"},
        {"\"text\"", "invalid type: string \"text\", expected struct PlaceOrderResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<PlaceOrderResponse>(c.body)), c.error);
    }
}

TEST(ModifiedResponse, ReadsAndRefuses) {
    // Only two fields are required here, and the extra key is skipped.
    auto ok = read_answer<ModifiedResponse>(R"({"orderDate":"D1","orderTime":"T1","extra":1})");
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(ok->orderDate, "D1");
    EXPECT_EQ(ok->orderTime, "T1");

    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"{}", "missing field `orderDate`"},
        {R"({"orderDate":"D1"})", "missing field `orderTime`"},
        {R"(["D1"])", "invalid length 1, expected struct ModifiedResponse with 2 elements"},
        {R"(["D1","T1","x"])", "trailing characters"},
        {R"({"orderTime":"a","orderTime":"b"})", "duplicate field `orderTime`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<ModifiedResponse>(c.body)), c.error);
    }
}

// A 204 answer reaches the reader with an empty body.
TEST(OrderResponses, EmptyBodyFailsAtTheStart) {
    auto r = read_answer<PlaceOrderResponse>("");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Failed to read JSON: EOF while parsing a value at line 1 column 0");
}

// Stock answers are read as a stream: the byte that ended a number counts.
TEST(OrderResponses, PositionsCountTheByteLookedAt) {
    // The 5 sits at column 14 and the closing brace at column 15. The brace had to be read to end
    // the number, so the error points there.
    auto r = read_answer<OrderValidationOutput>("{\"orderData\":5}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "Failed to read JSON: invalid type: integer `5`, expected a string at line 1 column 15");
    // An exponent too large for its integer is refused at its own digit: no byte after it is looked at.
    auto huge = read_answer<OrderValidationOutput>("{\"orderData\":1e99999999999}");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message, "Failed to read JSON: number out of range at line 1 column 25");
    // The missing field is found only at the closing brace, which stands at column 1 of the third
    // line.
    auto missing = read_answer<PlaceOrderResponse>("{\n\"orderDate\":\"D\"\n}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "Failed to read JSON: missing field `orderTime` at line 3 column 1");
}

}  // namespace
}  // namespace tellsar::models
