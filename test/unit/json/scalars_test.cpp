// Scalars: the shared optional readers and the null rule, string decoding
// (escapes, surrogate pairs, UTF-8, long runs), integers in the exact i32
// range, correctly rounded doubles and the {found} texts.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "json/fixtures.h"

namespace tellsar::json::testing {
namespace {

// The shown overloads format a value the way the expected strings write it; %.17g prints doubles
// with enough digits to round-trip, so any differing bit shows up.
std::string shown(const std::string& s) { return "\"" + s + "\""; }
std::string shown(bool b) { return b ? "true" : "false"; }
std::string shown(int32_t i) { return std::to_string(i); }
std::string shown(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// "absent", the value, or the error text; then where the reader stopped.
template <class T>
std::string outcome(Result<std::optional<T>, JsonError> (*read)(Reader&), std::string_view text) {
    Reader r(text);
    auto v = read(r);
    // A failed read yields only its error text; a success adds the reader's offset, which proves
    // that just the value was consumed, e.g. " \n null ," stops at 7 with " ," left.
    if (!v) return v.error().text();
    return (*v ? shown(**v) : std::string("absent")) + " @" + std::to_string(r.offset());
}

struct OptCase {
    std::function<std::string(std::string_view)> read;
    std::string input;
    std::string expected;
};

TEST(OptionalReaders, NullRuleThenTheTypesReader) {
    // body and str wrap the same reader, read_string_or_null, under two labels.
    const auto i32 = [](std::string_view t) { return outcome(&read_optional_i32, t); };
    const auto i32s = [](std::string_view t) { return outcome(&read_optional_i32_from_str, t); };
    const auto f64 = [](std::string_view t) { return outcome(&read_optional_f64, t); };
    const auto boolean = [](std::string_view t) { return outcome(&read_optional_bool, t); };
    const auto body = [](std::string_view t) { return outcome(&read_string_or_null, t); };
    const auto str = [](std::string_view t) { return outcome(&read_string_or_null, t); };
    // Integers are range-checked against i32 after being read whole: 2147483648 is reported as an
    // integer, while 99999999999999999999 exceeds u64 and is reported as a float in plain form.
    // "007" fails at column 2, right after the leading zero. A null literal cut short ("nul") is
    // an EOF at its end, and a wrong letter ("nulx") is "expected ident" at column 4.
    const std::vector<OptCase> cases = {
        {i32, "null", "absent @4"},
        {i32, " \n null ,", "absent @7"},
        {i32, "-5", "-5 @2"},
        {i32, "2147483647", "2147483647 @10"},
        {i32, "-2147483648]", "-2147483648 @11"},
        {i32, "2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {i32, "-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {i32, "4294967296", "invalid value: integer `4294967296`, expected i32 at line 1 column 10"},
        {i32, "-9223372036854775808",
         "invalid value: integer `-9223372036854775808`, expected i32 at line 1 column 20"},
        {i32, "99999999999999999999",
         "invalid type: floating point `100000000000000000000`, expected i32 at line 1 column 20"},
        {i32, "1.0", "invalid type: floating point `1`, expected i32 at line 1 column 3"},
        {i32, "1e2", "invalid type: floating point `100`, expected i32 at line 1 column 3"},
        // "-0" is read as a floating-point zero, so an integer field refuses it.
        {i32, "-0", "invalid type: floating point `-0`, expected i32 at line 1 column 2"},
        {i32, "\"5\"", "invalid type: string \"5\", expected i32 at line 1 column 3"},
        {i32, "true", "invalid type: boolean `true`, expected i32 at line 1 column 4"},
        {i32, "[5]", "invalid type: sequence, expected i32 at line 1 column 0"},
        {i32, "007", "invalid number at line 1 column 2"},
        {i32, "nul", "EOF while parsing a value at line 1 column 3"},
        {i32, "nulx", "expected ident at line 1 column 4"},
        {i32, "n", "EOF while parsing a value at line 1 column 1"},
        {i32, "", "EOF while parsing a value at line 1 column 0"},
        {i32, "  ", "EOF while parsing a value at line 1 column 2"},
        {i32s, "null", "absent @4"},
        {i32s, "12", "12 @2"},
        {i32s, "2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {i32s, "nulx", "expected ident at line 1 column 4"},
        {f64, "3", "3 @1"},
        {f64, "-0.5", "-0.5 @4"},
        {f64, "-0", "-0 @2"},
        {f64, "1E+2", "100 @4"},
        {f64, "18446744073709551615", "1.8446744073709552e+19 @20"},
        {f64, "\"3\"", "invalid type: string \"3\", expected f64 at line 1 column 3"},
        {f64, "{}", "invalid type: map, expected f64 at line 1 column 0"},
        {f64, "1e400", "number out of range at line 1 column 5"},
        {f64, "-1e400", "number out of range at line 1 column 6"},
        {f64, "nul", "EOF while parsing a value at line 1 column 3"},
        {f64, "null", "absent @4"},
        {boolean, "true", "true @4"},
        {boolean, "false", "false @5"},
        {boolean, "null", "absent @4"},
        {boolean, "\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
        {boolean, "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {boolean, "ture", "expected ident at line 1 column 2"},
        {boolean, "nulx", "expected ident at line 1 column 4"},
        {body, "null", "absent @4"},
        {body, "\"\"", "\"\" @2"},
        {body, "\"x\" ", "\"x\" @3"},
        {body, "5", "invalid type: integer `5`, expected a string at line 1 column 1"},
        {body, "[\"x\"]", "invalid type: sequence, expected a string at line 1 column 0"},
        {body, "nul", "EOF while parsing a value at line 1 column 3"},
        {body, "nulx", "expected ident at line 1 column 4"},
        {body, "NULL", "expected value at line 1 column 1"},
        {str, "null", "absent @4"},
        {str, "\"a\\tb\"", "\"a\tb\" @6"},
        {str, "false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
        {str, "nul", "EOF while parsing a value at line 1 column 3"},
        {str, "nulx", "expected ident at line 1 column 4"},
    };
    // Arrays and objects are refused before anything is consumed, hence column 0 for "[5]" and
    // "{}". "ture" fails at column 2, on the first byte that departs from the literal, and "NULL"
    // is not a value at all.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

    // The decoded text keeps its explicit length.
    Reader r("\"a\\u0000b\"");
    auto s = read_string_or_null(r);
    ASSERT_TRUE(s && *s);
    EXPECT_EQ(**s, std::string("a\0b", 3));
}

struct StringCase {
    std::string json;
    std::string text;
};

TEST(Strings, EscapesAndSurrogatePairsDecode) {
    const std::vector<StringCase> cases = {
        {"\"\"", ""},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xc3\xa9\xe2\x82\xac"},
        {"\"\\u007f\\u0080\\u07ff\\u0800\\uffff\"", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
        {"\"\\uD834\\uDD1E\"", "\xf0\x9d\x84\x9e"},
        {"\"\\ud83d\\uDE00x\"", "\xf0\x9f\x98\x80x"},
        {"\"\\uD800\\uDC00\"", "\xf0\x90\x80\x80"},
        {"\"\\uDBFF\\uDFFF\"", "\xf4\x8f\xbf\xbf"},
        {"\"\\u0000\"", std::string("\0", 1)},
        {"\"a\\u0000b\\u0000\"", std::string("a\0b\0", 4)},
        {"\"\xc3\xa9\xf0\x9f\x98\x80 \xe5\x8f\xb0\"", "\xc3\xa9\xf0\x9f\x98\x80 \xe5\x8f\xb0"},
        {"\"\x7f\"", "\x7f"},
    };
    for (const auto& c : cases) {
        auto v = parse_value(c.json);
        ASSERT_TRUE(v) << c.json << ": " << v.error().text();
        ASSERT_TRUE(v->is_string());
        EXPECT_EQ(v->as_string(), c.text) << c.json;
        // Keys decode the same way.
        auto o = parse_value("{" + c.json + ":1}");
        ASSERT_TRUE(o) << c.json;
        EXPECT_EQ(o->as_object().at(0).first, c.text) << c.json;
    }
}

// The plain-run scanner works in blocks; what stops it must be found at every
// offset, in values, in keys and in skipped values alike.
TEST(Strings, EveryOffsetOfALongRun) {
    // n from 0 to 49 moves the stopping byte across 50 consecutive offsets, and the 37 bytes of
    // post keep a long plain run after it.
    for (size_t n = 0; n < 50; ++n) {
        const std::string pre(n, 'a');
        const std::string post(37, 'b');
        SCOPED_TRACE("offset " + std::to_string(n));
        // A control character is reported where it stands: 1 for the opening quote, then n bytes,
        // then the byte itself. Invalid UTF-8 is reported at the closing quote: 1 + n + 1 + 37 + 1
        // = n + 40.
        const std::string quote_at = std::to_string(n + 2);
        const std::string end_at = std::to_string(n + 40);

        auto escaped = parse_value("\"" + pre + "\\n" + post + "\"");
        ASSERT_TRUE(escaped);
        EXPECT_EQ(escaped->as_string(), pre + "\n" + post);
        auto quote = parse_value("\"" + pre + "\\\"" + post + "\"");
        ASSERT_TRUE(quote);
        EXPECT_EQ(quote->as_string(), pre + "\"" + post);
        auto wide = parse_value("\"" + pre + "\xc3\xa9" + post + "\"");
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->as_string(), pre + "\xc3\xa9" + post);
        EXPECT_EQ(value_outcome("\"" + pre + "\x1f" + post + "\""),
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + quote_at);
        EXPECT_EQ(value_outcome("\"" + pre + "\xff" + post + "\""),
                  "invalid unicode code point at line 1 column " + end_at);
        EXPECT_EQ(value_outcome("\"" + pre + "\xc3" + post + "\""),
                  "invalid unicode code point at line 1 column " + end_at);
        // An unterminated string fails at end of input, column n + 1.
        EXPECT_EQ(value_outcome("\"" + pre), "EOF while parsing a string at line 1 column " + std::to_string(n + 1));

        // Keys: a plain unknown key, an unknown key with an escape, a bad one.
        EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"" + pre + "\":1,\"token\":\"t\"}"), "OK");
        EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"" + pre + "\\t" + post + "\":1,\"token\":\"t\"}"), "OK");
        // A bad byte in an unknown key is reported at the key's closing quote: 2 + n + 1 + 37 + 1
        // = n + 41.
        EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"" + pre + "\xff" + post + "\":1}"),
                  "invalid unicode code point at line 1 column " + std::to_string(n + 41));
        // Skipped values.
        EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"x\":\"" + pre + "\\\"\xc3\xa9" + post + "\",\"token\":\"t\"}"),
                  "OK");
        // {"x":" takes 6 bytes, so a bad byte in a skipped value is reported at its closing quote,
        // n + 45.
        EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"x\":\"" + pre + "\xff" + post + "\"}"),
                  "invalid unicode code point at line 1 column " + std::to_string(n + 45));
        EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"x\":\"" + pre + "\n" + post + "\"}"),
                  "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0");
        // The expected key matched in place must still end at its quote.
        EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"token" + pre + "a\":\"x\"}"),
                  "missing field `token` at line 1 column " + std::to_string(n + 14));
    }
}

TEST(Strings, KeysMatchOnlyWhole) {
    // A prefix, an extension, and "token" followed by an escaped NUL all fail to match the
    // expected key.
    EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"tok\":\"x\"}"), "missing field `token` at line 1 column 11");
    EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"tokens\":\"x\"}"), "missing field `token` at line 1 column 14");
    EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"token\\u0000\":\"x\"}"),
              "missing field `token` at line 1 column 19");
    // EOF inside the key reads as an unfinished string; EOF right after the key reads as an
    // unfinished object.
    EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"token"), "EOF while parsing a string at line 1 column 7");
    EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"token\""), "EOF while parsing an object at line 1 column 8");
    // Out of declaration order, and after unknown keys.
    auto r = read_record<TimeRange>("{\"closeTime\":\"c\",\"x\":0,\"openTime\":\"o\"}");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->openTime, "o");
    EXPECT_EQ(r->closeTime, "c");
}

// Comparing bit patterns tells -0.0 from 0.0, which == cannot.
uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

TEST(Numbers, DoublesAreCorrectlyRounded) {
    struct Case {
        std::string text;
        double value;
    };
    // Halfway cases round to even: 9007199254740993 goes to ...992 and ...995 to ...996, and the
    // long 1.000...203125 stays 1.0 while ...126 goes up. 2.4703282292062328e-324 rounds up to the
    // smallest subnormal and ...327 down to zero. Huge negative exponents underflow to a zero that
    // keeps its sign, and 1.7976931348623158e308 still rounds to DBL_MAX.
    const std::vector<Case> cases = {
        {"0.1", 0.1},
        {"0.3", 0.3},
        {"1e23", 1e23},
        {"8.98846567431158e307", 8.98846567431158e307},
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"2.2250738585072012e-308", 0x1p-1022},
        {"4.9e-324", 0x1p-1074},
        {"2.4703282292062328e-324", 0x1p-1074},
        {"2.4703282292062327e-324", 0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0e999999999999999999", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"1.7976931348623157e308", DBL_MAX},
        {"1.7976931348623158e308", DBL_MAX},
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203126", 0x1.0000000000001p0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775808", -9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775808.0},
        {"0.000001e6", 1.0},
        {"1000000000000000000000000e-24", 1.0},
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        auto v = r.read_f64();
        ASSERT_TRUE(v) << c.text << ": " << v.error().text();
        EXPECT_EQ(bits(*v), bits(c.value)) << c.text << " read as " << shown(*v);
        // at_end confirms that the whole text was consumed as one number.
        EXPECT_TRUE(r.at_end()) << c.text;
    }
    // Values above DBL_MAX after rounding are errors rather than infinity, even with a
    // twenty-digit exponent.
    for (const std::string big : {"1.7976931348623159e308", "1e309", "-2e308", "1e99999999999999999999"}) {
        Reader r(big);
        auto v = r.read_f64();
        ASSERT_FALSE(v) << big;
        EXPECT_EQ(v.error().message, "number out of range") << big;
    }
}

TEST(Numbers, FoundTextsUseTheShortestPlainForm) {
    struct Case {
        std::string text;
        std::string found;
    };
    // Integers within u64 or i64 are shown as integers; everything else is a float in plain
    // decimal with the shortest digits that round-trip, no exponent, e.g. 18446744073709551616
    // becomes 18446744073709552000 and 5e-324 becomes 0. followed by 323 zeros and a 5.
    const std::vector<Case> cases = {
        {"0", "integer `0`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"-0", "floating point `-0`"},
        {"-0.0", "floating point `-0`"},
        {"3.0", "floating point `3`"},
        {"0.1", "floating point `0.1`"},
        {"123.456", "floating point `123.456`"},
        {"2.5e-3", "floating point `0.0025`"},
        {"1.5e-7", "floating point `0.00000015`"},
        {"0.30000000000000004", "floating point `0.30000000000000004`"},
        {"1E2", "floating point `100`"},
        {"1e21", "floating point `1000000000000000000000`"},
        {"18446744073709551616", "floating point `18446744073709552000`"},
        {"1e300", "floating point `1" + std::string(300, '0') + "`"},
        {"5e-324", "floating point `0." + std::string(323, '0') + "5`"},
        {"1.7976931348623157e308", "floating point `17976931348623157" + std::string(292, '0') + "`"},
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        // invalid_type on a fresh Reader describes the number ahead of it, and must agree with
        // describe_found on the parsed Value.
        EXPECT_EQ(r.invalid_type("a string").message, "invalid type: " + c.found + ", expected a string") << c.text;
        auto v = parse_value(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(describe_found(*v), c.found) << c.text;
    }
    EXPECT_EQ(describe_found(Value(nullptr)), "null");
    EXPECT_EQ(describe_found(Value(false)), "boolean `false`");
    EXPECT_EQ(describe_found(Value(Array{})), "sequence");
    EXPECT_EQ(describe_found(Value(Object{})), "map");
    EXPECT_EQ(describe_found(Value(std::string("q\"\\\n\t\x01\0z", 8))), "string \"q\\\"\\\\\\n\\t\\u{1}\\0z\"");
}

TEST(Numbers, IntegerKindsAsRead) {
    // Non-negative integers within u64 are PosInt and negative ones within i64 are NegInt; -0, any
    // fraction or exponent, and anything beyond u64 become Float.
    auto v = parse_value("[0,1,-1,18446744073709551615,-9223372036854775808,-0,1.0,1e0,18446744073709551616]");
    ASSERT_TRUE(v);
    const auto& a = v->as_array();
    using K = Number::Kind;
    const K kinds[] = {K::PosInt, K::PosInt, K::NegInt, K::PosInt, K::NegInt, K::Float, K::Float, K::Float, K::Float};
    ASSERT_EQ(a.size(), std::size(kinds));
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].as_number().kind, kinds[i]) << i;
    EXPECT_EQ(a[3].as_number().u, UINT64_MAX);
    EXPECT_EQ(a[4].as_number().i, INT64_MIN);
    // signbit confirms that -0 keeps its sign once stored as a Float.
    EXPECT_TRUE(std::signbit(a[5].as_number().f));
}

}  // namespace
}  // namespace tellsar::json::testing
