// The quick inquiry and the two balance answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/balances.h"
#include "models/model_test_support.h"
#include "models/quick_inquiry.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;

// The array form binds elements by position in declaration order, all sixteen of them: the 1st
// ("a") fills unrealizedProfitLossCash, the 11th ("k") fills netAmount and the 16th ("p") fills
// totalProfitLoss.
TEST(AccountQuickInquiryResponse, Reads) {
    auto all = read_answer<AccountQuickInquiryResponse>(
        R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p"])");
    ASSERT_TRUE(all.ok()) << all.error().message;
    EXPECT_EQ(all->unrealizedProfitLossCash, "a");
    EXPECT_EQ(all->netAmount, "k");
    EXPECT_EQ(all->totalProfitLoss, "p");

    // Object keys match case-sensitively, so "NetAmount" is skipped just like the nested junk.
    // Amounts stay as the server's text, with commas and sign untouched. An empty string counts as
    // present, and a key not given stays absent.
    auto one = read_answer<AccountQuickInquiryResponse>(
        R"({"NetAmount":"x","junk":[[{"a":[]}],{"b":{}}],"netAmount":"-1,234,567.89","accountMaintenanceRate":""})");
    ASSERT_TRUE(one.ok()) << one.error().message;
    EXPECT_EQ(one->netAmount, "-1,234,567.89");
    EXPECT_EQ(one->accountMaintenanceRate, "");
    EXPECT_FALSE(one->unrealizedProfitLossCash.has_value());

    // Every field is optional: an empty object, an explicit null and sixteen nulls all read
    // successfully with nothing set.
    for (const char* body : {"{}", R"({"netAmount":null})", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]"}) {
        SCOPED_TRACE(body);
        auto r = read_answer<AccountQuickInquiryResponse>(body);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_FALSE(r->netAmount || r->totalProfitLoss || r->unrealizedProfitLossCash);
    }
}

// read_failure_message yields the bare message. A null still takes the key, so a later duplicate
// is refused, and after the value only whitespace may follow.
TEST(AccountQuickInquiryResponse, Refusals) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"netAmount":100})", "invalid type: integer `100`, expected a string"},
        {R"({"netAmount":null,"netAmount":"1"})", "duplicate field `netAmount`"},
        {"[]", "invalid length 0, expected struct AccountQuickInquiryResponse with 16 elements"},
        {"null", "invalid type: null, expected struct AccountQuickInquiryResponse"},
        {"{} {}", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_failure_message(read_answer<AccountQuickInquiryResponse>(c.body)), c.error);
    }
    // The full text adds a prefix and the position. In {"netAmount":100} the number spans columns
    // 14 to 16, and the closing brace that ended it, column 17, is the one reported.
    auto r = read_answer<AccountQuickInquiryResponse>(R"({"netAmount":100})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "Failed to read JSON: invalid type: integer `100`, expected a string at line 1 column 17");
}

// Reads a wrapper and hands it to take_balances. A failed read is recorded without stopping the
// test and yields an empty list, so the caller's size assertion then stops it.
std::vector<PassbookBalanceOutput> balances(const std::string& body) {
    auto w = read_answer<PassbookBalanceWrapper>(body);
    EXPECT_TRUE(w.ok()) << w.error().message;
    return w ? take_balances(std::move(w).value()) : std::vector<PassbookBalanceOutput>{};
}

// Every JSON number form reads as a double, rounded as the standard conversion does.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it becomes 2^53 = 9007199254740992.
// 1e-400 underflows to 0, while 1e400 is refused in Refusals.
TEST(PassbookBalanceWrapper, NumbersInEveryForm) {
    const struct {
        const char* number;
        double value;
    } cases[] = {
        {"1000", 1000}, {"1000.0", 1000}, {"1e3", 1000}, {"-2.5", -2.5}, {"-0", -0.0}, {"9007199254740993", 9007199254740992.0},
        {"1e-400", 0}, {"0.1", 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto list = balances(std::string(R"({"balances":[{"availableBalance":)") + c.number +
                             R"(,"reservedAmount":0,"dedicatedAccountBalance":0}]})");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].availableBalance, c.value);
    }
}

TEST(PassbookBalanceWrapper, Reads) {
    // An absent list, a null one, the one-element array form holding null, and an empty list
    // beside an undeclared key all give no entries.
    for (const char* body : {"{}", R"({"balances":null})", "[null]", R"({"balances":[],"other":{"x":[1,2]}})"}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(balances(body).empty());
    }
    // take_balances flattens the difference, but the wrapper itself keeps an empty list apart from
    // an absent one.
    auto present_empty = read_answer<PassbookBalanceWrapper>(R"({"balances":[]})");
    ASSERT_TRUE(present_empty.ok());
    EXPECT_TRUE(present_empty->balances.has_value());

    // The wrapper's array form holds one element, the list, and its entries may mix forms. An
    // eight-element array binds availableBalance, reservedAmount and dedicatedAccountBalance to
    // positions 1 to 3 and depositAccount to position 8. An object entry binds by key, in any
    // order.
    auto list = balances(R"([[[1,2,3,null,null,null,null,"X"],)"
                         R"({"depositAccount":"D","withdrawalBank":"","dedicatedAccountBalance":6,"reservedAmount":5,"availableBalance":4}]])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].availableBalance, 1);
    EXPECT_EQ(list[0].reservedAmount, 2);
    EXPECT_EQ(list[0].dedicatedAccountBalance, 3);
    EXPECT_EQ(list[0].depositAccount, "X");
    EXPECT_FALSE(list[0].withdrawalBank.has_value());
    EXPECT_EQ(list[1].availableBalance, 4);
    EXPECT_EQ(list[1].dedicatedAccountBalance, 6);
    EXPECT_EQ(list[1].withdrawalBank, "");
    EXPECT_EQ(list[1].depositAccount, "D");
}

// The three amounts are required f64s, with no coercion from strings, null or booleans. One bad
// entry, even after a good one, fails the whole answer, and a null entry is refused although a
// null list is not.
TEST(BalanceAnswers, Refusals) {
    const std::string ok_entry = R"({"availableBalance":1,"reservedAmount":0,"dedicatedAccountBalance":0})";
    auto passbook = [](const std::string& body) { return read_failure_message(read_answer<PassbookBalanceWrapper>(body)); };
    auto zazevo = [](const std::string& body) { return read_failure_message(read_answer<ZaZevoBalanceResponse>(body)); };
    // The wrapper's array form takes exactly one element, the list, so a second element is
    // trailing and an object in that place is not a sequence. ZaZevoBalanceResponse's array form
    // takes exactly six.
    const struct {
        std::string (*read)(const std::string&);
        std::string body;
        std::string error;
    } cases[] = {
        {passbook, R"({"balances":[{"availableBalance":"1000"}]})", "invalid type: string \"1000\", expected f64"},
        {passbook, R"({"balances":[{"availableBalance":null}]})", "invalid type: null, expected f64"},
        {passbook, R"({"balances":[{"availableBalance":true}]})", "invalid type: boolean `true`, expected f64"},
        {passbook, R"({"balances":[{"availableBalance":1e400}]})", "number out of range"},
        {passbook, R"({"balances":[{"availableBalance":-1e400}]})", "number out of range"},
        {passbook, R"({"balances":[{"reservedAmount":0,"dedicatedAccountBalance":0}]})", "missing field `availableBalance`"},
        {passbook, R"({"balances":[{}]})", "missing field `availableBalance`"},
        {passbook, R"({"balances":[{"availableBalance":1,"dedicatedAccountBalance":0}]})", "missing field `reservedAmount`"},
        {passbook, R"({"balances":[)" + ok_entry + R"(,{"availableBalance":1,"dedicatedAccountBalance":0}]})",
         "missing field `reservedAmount`"},
        {passbook, R"({"balances":[{"availableBalance":1,"reservedAmount":0}]})", "missing field `dedicatedAccountBalance`"},
        {passbook, R"({"balances":[{"availableBalance":1,"availableBalance":1}]})", "duplicate field `availableBalance`"},
        {passbook, R"({"balances":[{"withdrawalBank":7}]})", "invalid type: integer `7`, expected a string"},
        {passbook, R"({"balances":[null]})", "invalid type: null, expected struct PassbookBalanceOutput"},
        {passbook, R"({"balances":{}})", "invalid type: map, expected a sequence"},
        {passbook, "[" + ok_entry + "]", "invalid type: map, expected a sequence"},
        {passbook, "[[],1]", "trailing characters"},
        {passbook, "[[[1,2,3]]]", "invalid length 3, expected struct PassbookBalanceOutput with 8 elements"},
        {passbook, "[]", "invalid length 0, expected struct PassbookBalanceWrapper with 1 element"},
        {passbook, "null", "invalid type: null, expected struct PassbookBalanceWrapper"},
        {zazevo, R"({"availableBalance":8})", "missing field `balance`"},
        {zazevo, R"({"balance":10})", "missing field `availableBalance`"},
        {zazevo, R"({"balance":10,"balance":10})", "duplicate field `balance`"},
        {zazevo, R"({"balance":"10","availableBalance":8})", "invalid type: string \"10\", expected f64"},
        {zazevo, R"({"balance":1e400,"availableBalance":8})", "number out of range"},
        {zazevo, "[10,8]", "invalid length 2, expected struct ZaZevoBalanceResponse with 6 elements"},
        {zazevo, "[10,8,null,null,null,null,null]", "trailing characters"},
        {zazevo, "5", "invalid type: integer `5`, expected struct ZaZevoBalanceResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(c.read(c.body), c.error);
    }
    // Positions: the byte that ended a number counts.
    const struct {
        const char* body;
        const char* text;
    } positioned[] = {
        {R"({"balance":"10","availableBalance":8})",
         "Failed to read JSON: invalid type: string \"10\", expected f64 at line 1 column 15"},
        {R"({"balance":1e400,"availableBalance":8})", "Failed to read JSON: number out of range at line 1 column 17"},
        {R"({"balance":10})", "Failed to read JSON: missing field `availableBalance` at line 1 column 14"},
    };
    // In {"balance":"10",...} the string spans columns 12 to 15, so it is refused at its closing
    // quote, 15. 1e400 spans 12 to 16 and is reported at the comma after it, 17. A missing field
    // is named at the closing brace, 14.
    for (const auto& c : positioned) {
        SCOPED_TRACE(c.body);
        auto r = read_answer<ZaZevoBalanceResponse>(c.body);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.text);
    }
}

// Object keys bind in any order. In the six-element array form, positions 1 and 2 are balance and
// availableBalance and position 6 is bankAccount; unlisted or null members stay absent.
TEST(ZaZevoBalanceResponse, Reads) {
    auto r = read_answer<ZaZevoBalanceResponse>(R"({"currency":"X","availableBalance":8.5,"balance":10})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->balance, 10);
    EXPECT_EQ(r->availableBalance, 8.5);
    EXPECT_EQ(r->currency, "X");
    EXPECT_FALSE(r->bankAccount.has_value());
    auto a = read_answer<ZaZevoBalanceResponse>(R"([10,8,null,null,null,"123"])");
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ(a->bankAccount, "123");
    EXPECT_FALSE(a->currency.has_value());
}

}  // namespace
}  // namespace tellsar::models
