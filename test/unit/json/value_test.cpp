// The generic value: reading any JSON, the compact writer (sorted keys at
// every level, last repeated key kept, standard escaping) and the debugging
// notation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/fixtures.h"

namespace tellsar::json::testing {
namespace {

// Parses `text` and records a failure as a non-fatal expectation that carries the parser's error
// text, so the test goes on with a default-constructed Value in place of the result.
Value read(std::string_view text) {
    auto v = parse_value(text);
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().text());
    return v ? std::move(v).value() : Value();
}

// One input text paired with the exact compact text it must be written as, byte for byte.
struct WriteCase {
    std::string input;
    std::string compact;
};

// In the second case "a" is read as 1 and then as 3, so the output keeps 3 and places "a" before
// "b". The third case shows that a later duplicate replaces the earlier object whole rather than
// merging with it.
TEST(CompactJson, SortedKeysLastDuplicateStandardEscapes) {
    const std::vector<WriteCase> cases = {
        {" { \"b\" : 1 , \"a\" : { \"d\" : [ { \"z\" : 1, \"y\" : 2 } ], \"c\" : null } } ",
         "{\"a\":{\"c\":null,\"d\":[{\"y\":2,\"z\":1}]},\"b\":1}"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
        {"{\"a\":{\"x\":1},\"a\":{\"y\":2}}", "{\"a\":{\"y\":2}}"},
        {"[{\"k\":1,\"k\":[1],\"k\":\"last\"},{\"k\":0}]", "[{\"k\":\"last\"},{\"k\":0}]"},
        // Byte order: upper case before "_" before lower case; bytes >= 0x80 last.
        {"{\"\xc3\xa9\":1,\"z\":2,\"aa\":3,\"a\":4,\"_\":5,\"B\":6,\"\":7,\"a\\u0000\":8}",
         "{\"\":7,\"B\":6,\"_\":5,\"a\":4,\"a\\u0000\":8,\"aa\":3,\"z\":2,\"\xc3\xa9\":1}"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u001F\\u007f\xc3\xa9\\ud83d\\ude00\"",
         "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\xf0\x9f\x98\x80\""},
        {"\"a\\u0000b\"", "\"a\\u0000b\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {"[[],{},[{}]]", "[[],{},[{}]]"},
        {"[true,false,null]", "[true,false,null]"},
        {"[0,-1,18446744073709551615,-9223372036854775808]", "[0,-1,18446744073709551615,-9223372036854775808]"},
        {"[1.5,-2.25,3.0,-0,1E2,1e300]", "[1.5,-2.25,3.0,-0.0,100.0,1e300]"},
        {"{\"error\":\"Unauthorized\",\"code\":401,\"detail\":{\"msg\":\"\xe7\x84\xa1\xe6\x95\x88\"}}",
         "{\"code\":401,\"detail\":{\"msg\":\"\xe7\x84\xa1\xe6\x95\x88\"},\"error\":\"Unauthorized\"}"},
    };
    // The input is printed alongside any mismatch, so a failing case can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(to_compact_json(read(c.input)), c.compact) << c.input;
}

// Whatever the numbers, the compact text reads back to the same value.
TEST(CompactJson, NumbersReadBackUnchanged) {
    // These cover the exponent thresholds, the smallest subnormal, the largest finite double,
    // negative zero and integers too long for 64 bits.
    const char* const numbers[] = {"0.1",   "1e-7",       "1.2345678901234568e29", "123456789012345678901234567890",
                                   "1e16",  "1e15",       "0.0001",                "1e-5",
                                   "5e-324", "1.7976931348623157e308", "-0.0", "2.5e-3", "9007199254740993.0"};
    for (const char* n : numbers) {
        const Value v = read(n);
        const std::string text = to_compact_json(v);
        // A compact text may hold no space or newline.
        EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << n;
        auto back = parse_value(text);
        ASSERT_TRUE(back) << n << " -> " << text;
        EXPECT_EQ(*back, v) << n << " -> " << text;
        // Writing the value read back must give the same text again, so the compact form is a
        // fixed point.
        EXPECT_EQ(to_compact_json(*back), text) << n;
    }
}

TEST(DebugNotation, NamesEveryKind) {
    EXPECT_EQ(to_debug_string(read("{\"b\":1,\"a\":\"x\"}")), "Object {\"a\": String(\"x\"), \"b\": Number(1)}");
    EXPECT_EQ(to_debug_string(read("{\"b\":[1,2.5,-3,null,true,false,\"q\\\"\\n\"],\"a\":{},\"c\":[],\"b\":0}")),
              "Object {\"a\": Object {}, \"b\": Number(0), \"c\": Array []}");
    EXPECT_EQ(to_debug_string(read("[1,2.5,-3,null,true,false,\"q\\\"\\\\\\n\\u0001\\u0000\",[{}]]")),
              "Array [Number(1), Number(2.5), Number(-3), Null, Bool(true), Bool(false), "
              "String(\"q\\\"\\\\\\n\\u{1}\\0\"), Array [Object {}]]");
    EXPECT_EQ(to_debug_string(read("\"\xe5\x8f\xb0\"")), "String(\"\xe5\x8f\xb0\")");
    EXPECT_EQ(to_debug_string(read("3.0")), "Number(3.0)");
}

TEST(GenericValue, ReadsAnyValueAndFindsTheLastKey) {
    const Value v = read("\t{\"a\":1,\"b\":[true,null],\"a\":\"two\"}\r\n ");
    ASSERT_TRUE(v.is_object());
    ASSERT_EQ(v.as_object().size(), 3u);  // kept as read
    // With "a" read twice, `find` returns the later value, "two".
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(*v.find("a"), Value("two"));
    EXPECT_EQ(v.find("c"), nullptr);
    // `find` on an array gives nullptr rather than failing.
    EXPECT_EQ(read("[]").find("a"), nullptr);
    EXPECT_TRUE(read("null").is_null());
    EXPECT_EQ(read(" false "), Value(false));
    EXPECT_EQ(read("\"\""), Value(""));
    // The error bodies of the HTTP layer.
    EXPECT_EQ(value_outcome("Not Found"), "expected value at line 1 column 1");
    // Empty input reports column 0, since no character was read.
    EXPECT_EQ(value_outcome(""), "EOF while parsing a value at line 1 column 0");
    // A leading byte order mark is rejected at column 1, the same as any other unexpected
    // character.
    EXPECT_EQ(value_outcome("\xef\xbb\xbf{}"), "expected value at line 1 column 1");
    // Column 4 is the second "{", the first character after a complete value.
    EXPECT_EQ(value_outcome("{} {}"), "trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace tellsar::json::testing
