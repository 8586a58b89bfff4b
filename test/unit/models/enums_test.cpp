// Enum codes read from JSON, request codes and request-body members.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/reader.h"
#include "models/enums.h"

namespace tellsar::models {
namespace {

using json::Reader;

// A reader's outcome as one comparable text: the variant's name, "absent",
// or "error: <message>".
template <class E>
std::string shown(const Result<E, json::JsonError>& r) {
    // On success, the variant's name; on failure, the message without its position.
    if (!r) return "error: " + r.error().message;
    return std::string(variant_name(r.value()));
}

// For optional results, partial ordering picks this overload over the one above, so an empty value
// shows as absent.
template <class E>
std::string shown(const Result<std::optional<E>, json::JsonError>& r) {
    if (!r) return "error: " + r.error().message;
    return r.value() ? std::string(variant_name(*r.value())) : "absent";
}

struct Case {
    const char* input;
    const char* expected;
};

// Each case gets a fresh reader, and nothing checks what follows the value.
template <class F>
void check(const char* what, F read, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        Reader r(c.input);
        EXPECT_EQ(shown(read(r)), c.expected) << what << " on " << c.input;
    }
}

// The code form takes only the exact uppercase letter, after optional leading whitespace. Anything
// not a string, the map form included, is refused as not a variant identifier.
TEST(EnumCodes, SideStringForm) {
    check("read_bs_action_code", read_bs_action_code, {
        {R"("B")", "Buy"},
        {R"( "S")", "Sell"},
        {R"("b")", "error: unknown variant `b`, expected `B` or `S`"},
        {R"("BUY")", "error: unknown variant `BUY`, expected `B` or `S`"},
        {R"("")", "error: unknown variant ``, expected `B` or `S`"},
        {"1", "error: invalid type: integer `1`, expected variant identifier"},
        {"null", "error: invalid type: null, expected variant identifier"},
        {R"({"B":null})", "error: invalid type: map, expected variant identifier"},
        {"", "error: EOF while parsing a value"},
    });
}

// The map form holds exactly one key, the code, whose value must be null. A second key, an input
// that is neither string nor object, or anything but the closing brace after null is refused as
// expected value.
TEST(EnumCodes, SideStringOrMapForm) {
    check("read_bs_action", read_bs_action, {
        {R"("B")", "Buy"},
        {R"({"B":null})", "Buy"},
        {R"({ "S" : null })", "Sell"},
        {R"({"X":null})", "error: unknown variant `X`, expected `B` or `S`"},
        {R"({"B":1})", "error: invalid type: integer `1`, expected unit"},
        {R"({"B":null,"S":null})", "error: expected value"},
        {R"({"B" null})", "error: expected `:`"},
        {R"({"B":null)", "error: EOF while parsing an object"},
        {"1", "error: expected value"},
        {"[]", "error: expected value"},
        {"  ", "error: EOF while parsing a value"},
    });
}

TEST(EnumCodes, OptionalSideAndDuration) {
    // null, after any whitespace, reads as absent. A cut or misspelled null is a syntax error
    // rather than an absence.
    check("read_optional_bs_action", read_optional_bs_action, {
        {"null", "absent"},
        {" null", "absent"},
        {R"("S")", "Sell"},
        {R"({"B":null})", "Buy"},
        {"nul", "error: EOF while parsing a value"},
        {"nulx", "error: expected ident"},
    });
    check("read_optional_time_in_force", read_optional_time_in_force, {
        {"null", "absent"},
        {R"("R")", "ROD"},
        {R"({"F":null})", "FOK"},
        {R"("I")", "IOC"},
        {R"("X")", "error: unknown variant `X`, expected one of `R`, `F`, `I`"},
        {R"({"F":0})", "error: invalid type: integer `0`, expected unit"},
        {R"("r")", "error: unknown variant `r`, expected one of `R`, `F`, `I`"},
    });
    check("read_time_in_force_code", read_time_in_force_code, {
        {R"("F")", "FOK"},
        {R"({"F":null})", "error: invalid type: map, expected variant identifier"},
    });
}

// Any string is accepted: 0, 3 and 4 pick Stock, Margin and Short, A in either case picks
// DayTradeShort, and every other string, the empty one included, becomes Unsupport. Only a
// non-string is refused.
TEST(EnumCodes, OrderTypeNeverFailsOnContent) {
    check("read_optional_order_type_code", read_optional_order_type_code, {
        {R"("0")", "Stock"},
        {R"("3")", "Margin"},
        {R"("4")", "Short"},
        {R"("A")", "DayTradeShort"},
        {R"("a")", "DayTradeShort"},
        {R"("1")", "Unsupport"},
        {R"("00")", "Unsupport"},
        {R"("Stock")", "Unsupport"},
        {R"("")", "Unsupport"},
        {R"("B")", "Unsupport"},
        {"null", "absent"},
        {"0", "error: invalid type: integer `0`, expected a string"},
    });
}

// A digit string or an unsigned number is accepted. A sign, fraction or exponent, or 2^64 =
// 18446744073709551616, fails as a format error, while 2^64 - 1 parses and is then refused by
// value. Strings must be exactly one of 0 to 4.
TEST(EnumCodes, PriceTypeStringsAndNumbers) {
    check("read_price_type_code", read_price_type_code, {
        {"0", "Limit"},
        {R"("0")", "Limit"},
        {"1", "Reference"},
        {"2", "LimitDown"},
        {R"("3")", "LimitUp"},
        {"4", "Market"},
        {"5", "error: Invalid price type number: 5"},
        {"-1", "error: Invalid number format"},
        {"-0", "error: Invalid number format"},
        {"1.0", "error: Invalid number format"},
        {"1e0", "error: Invalid number format"},
        {"18446744073709551615", "error: Invalid price type number: 18446744073709551615"},
        {"18446744073709551616", "error: Invalid number format"},
        {R"("L")", "error: Invalid price type string: L"},
        {R"("01")", "error: Invalid price type string: 01"},
        {R"("")", "error: Invalid price type string: "},
        {R"("5")", "error: Invalid price type string: 5"},
        {"null", "error: Expected string or number for price type"},
        {"true", "error: Expected string or number for price type"},
        {R"({"a":[1]})", "error: Expected string or number for price type"},
        {"[1,", "error: EOF while parsing a value"},
    });
}

// Codes run 1 to 5, not 0 to 4, and the string and number forms give their own messages.
TEST(EnumCodes, MarketTypeCodesDoNotFollowOrdinals) {
    check("read_market_type_code", read_market_type_code, {
        {"1", "Common"},
        {"2", "Fixing"},
        {R"("3")", "Odd"},
        {"4", "Emg"},
        {"5", "IntradayOdd"},
        {R"("5")", "IntradayOdd"},
        {"0", "error: Invalid market type number: 0"},
        {R"("0")", "error: Invalid market type string: 0"},
        {"6", "error: Invalid market type number: 6"},
        {"[]", "error: Expected string or number for market type"},
        {"null", "error: Expected string or number for market type"},
    });
}

// The reader stops on the byte after the value, so whitespace after it stays unread, as rest()
// starting with a space shows.
TEST(EnumCodes, ReaderStopsBehindTheValue) {
    Reader r(R"({"B":null} , "S")");
    ASSERT_EQ(shown(read_bs_action(r)), "Buy");
    EXPECT_EQ(r.rest(), R"( , "S")");
    Reader n("4 ]");
    ASSERT_EQ(shown(read_price_type_code(n)), "Market");
    EXPECT_EQ(n.peek_nonws(), ']');
}

// Every error of the map form points at the byte that failed: a syntax error
// counts the offending byte, a refused code the bytes read up to its end.
TEST(EnumCodes, MapFormErrorColumns) {
    // Every input below must fail, so error() is taken directly.
    auto side = [](Reader& r) { return read_bs_action(r).error().text(); };
    auto duration = [](Reader& r) { return read_time_in_force(r).error().text(); };
    struct Column {
        std::string (*read)(Reader&);
        const char* input;
        const char* text;
    };
    const Column cases[] = {
        {side, R"({"B":null x})", "expected value at line 1 column 11"},
        {side, R"({"B":null,"S":null})", "expected value at line 1 column 10"},
        {side, R"({"B":null1})", "expected value at line 1 column 10"},
        {side, "{\"S\":null\n\t]", "expected value at line 2 column 2"},
        {duration, R"({"F":null x})", "expected value at line 1 column 11"},
        {duration, R"({ "R" : null ,})", "expected value at line 1 column 14"},
        // The errors that already pointed at the failed byte.
        {side, R"({"B" null})", "expected `:` at line 1 column 6"},
        {side, R"({"X":null})", "unknown variant `X`, expected `B` or `S` at line 1 column 4"},
        {side, R"({"B":nulx})", "expected ident at line 1 column 9"},
        {side, R"({"B":null)", "EOF while parsing an object at line 1 column 9"},
        {side, " x", "expected value at line 1 column 2"},
    };
    for (const Column& c : cases) {
        Reader r(c.input);
        EXPECT_EQ(c.read(r), c.text) << c.input;
    }
}

TEST(EnumCodes, MapFormTakesOneNestingLevel) {
    // 127 levels may be open at once: the map form is the 127th or the 128th.
    for (int open : {126, 127}) {
        const std::string text = std::string(open, '[') + R"({"B":null})";
        Reader r(text);
        for (int i = 0; i < open; ++i) {
            // Each [ is counted as one open level through enter() and then stepped over, so the
            // map is read with that many levels already open.
            ASSERT_TRUE(r.enter());
            r.advance();
        }
        EXPECT_EQ(shown(read_bs_action(r)), open == 126 ? "Buy" : "error: recursion limit exceeded");
    }
}

// variant_name gives the enum member's name and request_code the code sent in requests. Unsupport
// sends unknown, price codes follow 0 to 4 while market codes run 1 to 5, from_variant_name
// matches case-sensitively, and a value outside the enum has an empty name.
TEST(EnumNames, NamesAndRequestCodes) {
    EXPECT_EQ(variant_name(OrderType::Unsupport), "Unsupport");
    EXPECT_EQ(request_code(OrderType::Unsupport), "unknown");
    EXPECT_EQ(request_code(OrderType::DayTradeShort), "A");
    EXPECT_EQ(request_code(BSAction::Sell), "S");
    EXPECT_EQ(request_code(TimeInForce::IOC), "I");
    const std::pair<PriceType, const char*> prices[] = {{PriceType::Limit, "0"}, {PriceType::Market, "4"},
        {PriceType::LimitUp, "3"}, {PriceType::LimitDown, "2"}, {PriceType::Reference, "1"}};
    for (auto [v, code] : prices) EXPECT_EQ(request_code(v), code) << variant_name(v);
    const std::pair<MarketType, const char*> markets[] = {{MarketType::Common, "1"}, {MarketType::Fixing, "2"},
        {MarketType::Odd, "3"}, {MarketType::IntradayOdd, "5"}, {MarketType::Emg, "4"}};
    for (auto [v, code] : markets) EXPECT_EQ(request_code(v), code) << variant_name(v);
    EXPECT_EQ(request_code(QueryType::Cancelable), "3");
    EXPECT_EQ(from_variant_name<PriceType>("LimitDown"), PriceType::LimitDown);
    EXPECT_EQ(from_variant_name<PriceType>("limitDown"), std::nullopt);
    EXPECT_EQ(variant_name(static_cast<BSAction>(2)), "");
}

// Each member after the first gets a leading comma. An absent optional writes null, while an empty
// string stays "". A repeated key is written again rather than replaced.
TEST(RequestMembers, CommasKeysAndValues) {
    json::ObjectWriter w;
    write_market_type_field(w, MarketType::Common);
    EXPECT_EQ(w.out, R"("marketType":"1")");
    write_str_field(w, "symbol", "2330");
    write_optional_string_field(w, "price", std::nullopt);
    write_optional_string_field(w, "note", std::string());
    write_market_type_field(w, MarketType::IntradayOdd);
    EXPECT_EQ(w.out, R"("marketType":"1","symbol":"2330","price":null,"note":"","marketType":"5")");
}

TEST(RequestMembers, Escaping) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b\\\t", R"("a\"b\\\t")"},
        {std::string("\b\f\n\r\x01\x1f", 6) + std::string(1, '\0'), R"("\b\f\n\r\u0001\u001f\u0000")"},
        {"/\x7f", "\"/\x7f\""},
        {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
        {"", R"("")"},
    };
    for (const auto& [text, json] : cases) {
        json::ObjectWriter w;
        write_str_field(w, "k", text);
        EXPECT_EQ(w.out, "\"k\":" + json);
    }
}

}  // namespace
}  // namespace tellsar::models
