// The account list of the login answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "models/account.h"

namespace tellsar::models {
namespace {

// Reads an account list under the reader's default position rule, then requires only whitespace to
// follow.
Result<std::vector<Account>, json::JsonError> read_whole(std::string_view text) {
    json::Reader r(text);
    auto list = read_account_list(r);
    if (!list) return list;
    if (auto e = r.finish(); !e) return fail(std::move(e).error());
    return list;
}

// account is the one required field. The array form takes five elements in the order branchName,
// account, type, sMark, name, which the Account aggregate also follows. Keys not in the record,
// such as accountType or a differently cased Account, are skipped, and array and object entries
// may mix in one list.
TEST(AccountList, Reads) {
    struct Case {
        const char* json;
        std::vector<Account> expected;
    };
    const Case cases[] = {
        {"[]", {}},
        {R"( [ {"account":""} ] )", {Account{{}, "", {}, {}, {}}}},
        {R"([{"account":"1","type":"S","accountType":"X"}])", {Account{{}, "1", "S", {}, {}}}},
        {R"([["B","1",null,null,"N"]])", {Account{"B", "1", {}, {}, "N"}}},
        {R"([{"name":"N","sMark":"M","type":"T","account":"9","branchName":"B","extra":{"a":[1,{}]}}])",
         {Account{"B", "9", "T", "M", "N"}}},
        {R"([{"Account":"x","account":"1","branchName":null}])", {Account{{}, "1", {}, {}, {}}}},
        {R"([{"account":"1"},["b","2","t","s","n"]])",
         {Account{{}, "1", {}, {}, {}}, Account{"b", "2", "t", "s", "n"}}},
    };
    for (const Case& c : cases) {
        auto r = read_whole(c.json);
        ASSERT_TRUE(r) << c.json << ": " << r.error().text();
        EXPECT_EQ(r.value(), c.expected) << c.json;
    }
}

// Any failing entry fails the whole list. An explicit null for a field is a type error, not an
// absence.
TEST(AccountList, FirstErrorFailsTheWholeList) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "invalid type: null, expected a sequence"},
        {R"({"account":"1"})", "invalid type: map, expected a sequence"},
        {"[5]", "invalid type: integer `5`, expected struct Account"},
        {R"([["B","1"]])", "invalid length 2, expected struct Account with 5 elements"},
        {"[[]]", "invalid length 0, expected struct Account with 5 elements"},
        {R"([["B","1",null,null,"N","x"]])", "trailing characters"},
        {R"([{"account":"1"},{"account":null}])", "invalid type: null, expected a string"},
        {R"([{"account":5}])", "invalid type: integer `5`, expected a string"},
        {R"([{"branchName":"x"}])", "missing field `account`"},
        {R"([{"accountType":"x"}])", "missing field `account`"},
        {R"([{"account":"1","account":"2"}])", "duplicate field `account`"},
        {R"([{"account":"1","type":null,"type":"S"}])", "duplicate field `type`"},
        {R"([{"account":"1","sMark":true}])", "invalid type: boolean `true`, expected a string"},
        {R"([{"account":"1"})", "EOF while parsing a list"},
    };
    // The message is compared without its position, and the line is checked separately to be at
    // least 1.
    for (const auto& [json, message] : cases) {
        auto r = read_whole(json);
        ASSERT_FALSE(r) << json;
        EXPECT_EQ(r.error().message, message) << json;
        EXPECT_GT(r.error().line, 0u) << json;
    }
}

TEST(AccountList, ErrorTextCarriesThePosition) {
    auto r = read_whole("[\n  [\"B\",\"1\"]]");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("invalid length 2, expected struct Account with 5 elements at line 2 column ", 0), 0u)
        << r.error().text();
}

}  // namespace
}  // namespace tellsar::models
