/*
 * Tests parse_notification and parse_notification_into, which turn a notification text into an
 * acknowledgement (AckObject), a fill (MatObject) or no record at all, along with the record
 * readers behind them. Each fixture is a list of key and raw-value members. object_text prints it
 * as an object and array_text as a positional array, and with() changes or drops one member, so
 * each case differs from a known-good record in one place. Error cases compare the reader's
 * message together with the line and column where reading stopped, and stopped_after works that
 * position out from the text itself.
 */
#include "models/notification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellsar::models {
namespace {

// A notification as (key, raw JSON value) members in declaration order, so the
// object and the array form come from one list and a case changes one member.
struct Member {
    // Used only by object_text; array_text prints the raw values alone, so the list order is the
    // array order.
    std::string key;
    // Inserted into the text verbatim, so it can be any JSON, or deliberately bad JSON.
    std::string raw;
};
using Members = std::vector<Member>;

// The 31 members of an acknowledgement in the order the array form expects; the case that adds a
// 32nd value relies on this count.
const Members kAckMembers = {
    {"workDate", R"("20240102")"},    {"orderDateTime", R"("20240102090001123")"},
    {"orgRequestNo", R"("R0")"},      {"sysCode", R"("4Z")"},
    {"requestNo", R"("R1")"},         {"isPreOrder", "false"},
    {"orgPreOrderNo", R"("")"},       {"priceType", R"("0")"},
    {"orderPrice", "512.5"},          {"orgQty", "1000"},
    {"celQty", "0"},                  {"canCancel", "true"},
    {"errCode", R"("000")"},          {"errMsg", R"("ok")"},
    {"act", R"("N")"},                {"beforeQty", "0"},
    {"afterQty", "1000"},             {"timeInForce", R"("R")"},
    {"lineNo", R"("1")"},             {"kind", R"("ACK")"},
    {"account", R"("9801234")"},      {"orderNo", R"("A0001")"},
    {"orgSysCode", R"("4Z")"},        {"symbol", R"("2330")"},
    {"symbolName", R"("TSMC")"},      {"boardLot", "1000"},
    {"marketType", "1"},              {"buySell", R"("B")"},
    {"orderType", R"("0")"},          {"filledQty", "0"},
    {"orderSeqNo", R"("S1")"},
};

// The 15 members of a fill; here marketType is the string "5", buySell is the object {"S":null}
// and orderType is "a", so the string and one-key-object forms are covered alongside the
// acknowledgement's number and string forms.
const Members kMatMembers = {
    {"filledTime", R"("090001123")"}, {"filledPrice", "512.5"},
    {"payPrice", "51250"},            {"mktSeqNo", R"("M1")"},
    {"lineNo", R"("1")"},             {"kind", R"("MAT")"},
    {"account", R"("9801234")"},      {"orderNo", R"("A0001")"},
    {"orgSysCode", R"("4Z")"},        {"symbol", R"("2330")"},
    {"marketType", R"("5")"},         {"buySell", R"({"S":null})"},
    {"orderType", R"("a")"},          {"filledQty", "100"},
    {"orderSeqNo", R"("S1")"},
};

// What kAckMembers must read to: priceType "0" gives Limit, timeInForce "R" gives ROD, marketType
// 1 gives Common and orderType "0" gives Stock.
AckObject expected_ack() {
    AckObject a;
    a.workDate = "20240102";
    a.orderDateTime = "20240102090001123";
    a.orgRequestNo = "R0";
    a.sysCode = "4Z";
    a.requestNo = "R1";
    a.isPreOrder = false;
    a.orgPreOrderNo = "";
    a.priceType = PriceType::Limit;
    a.orderPrice = 512.5;
    a.orgQty = 1000;
    a.celQty = 0;
    a.canCancel = true;
    a.errCode = "000";
    a.errMsg = "ok";
    a.act = "N";
    a.beforeQty = 0;
    a.afterQty = 1000;
    a.timeInForce = TimeInForce::ROD;
    a.lineNo = "1";
    a.kind = "ACK";
    a.account = "9801234";
    a.orderNo = "A0001";
    a.orgSysCode = "4Z";
    a.symbol = "2330";
    a.symbolName = "TSMC";
    a.boardLot = 1000;
    a.marketType = MarketType::Common;
    a.buySell = BSAction::Buy;
    a.orderType = OrderType::Stock;
    a.filledQty = 0;
    a.orderSeqNo = "S1";
    return a;
}

// What kMatMembers must read to: marketType "5" gives IntradayOdd, {"S":null} gives Sell and
// orderType "a" gives DayTradeShort.
MatObject expected_mat() {
    MatObject m;
    m.filledTime = "090001123";
    m.filledPrice = 512.5;
    m.payPrice = 51250;
    m.mktSeqNo = "M1";
    m.lineNo = "1";
    m.kind = "MAT";
    m.account = "9801234";
    m.orderNo = "A0001";
    m.orgSysCode = "4Z";
    m.symbol = "2330";
    m.marketType = MarketType::IntradayOdd;
    m.buySell = BSAction::Sell;
    m.orderType = OrderType::DayTradeShort;
    m.filledQty = 100;
    m.orderSeqNo = "S1";
    return m;
}

// The members with `key` given `raw`, or left out when raw is nullopt.
Members with(Members members, const std::string& key, std::optional<std::string> raw) {
    // members is taken by value, so the fixtures stay unchanged; only the first member with the
    // key is changed or erased, and returning right after erase means the invalidated iterator is
    // never used again.
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->key != key) continue;
        if (raw) it->raw = *raw;
        else members.erase(it);
        return members;
    }
    // A key not in the list fails the test, so a misspelt key cannot quietly leave a case
    // unchanged and let it pass.
    ADD_FAILURE() << "no member " << key;
    return members;
}

// Prints a compact object with no spaces, so the column in an error equals an offset found in this
// string.
std::string object_text(const Members& members) {
    std::string out = "{";
    for (const Member& m : members) {
        // A size above 1 means a member already follows the opening brace, so only the first
        // member goes without a comma.
        if (out.size() > 1) out += ',';
        out += '"' + m.key + "\":" + m.raw;
    }
    return out + "}";
}

// Keys are dropped, so leaving out a member with with() shortens the array and shifts every later
// value one place.
std::string array_text(const Members& members) {
    std::string out = "[";
    for (const Member& m : members) {
        if (out.size() > 1) out += ',';
        out += m.raw;
    }
    return out + "]";
}

// " at line 1 column N", N counting the text up to and including `stop`
// (its first occurrence at or after `from`).
std::string stopped_after(const std::string& text, std::string_view stop, std::string_view from = {}) {
    // from narrows the search so that a short stop such as null or :1 hits the intended member;
    // the column is the 0-based offset of stop plus its length, which is the 1-based column of its
    // last character.
    size_t start = from.empty() ? 0 : text.find(from);
    EXPECT_NE(start, std::string::npos) << from;
    size_t at = text.find(stop, start);
    EXPECT_NE(at, std::string::npos) << stop;
    return " at line 1 column " + std::to_string(at + stop.size());
}

TEST(NotificationRecords, FixturesReadInBothForms) {
    for (const std::string& text : {object_text(kAckMembers), array_text(kAckMembers)}) {
        SCOPED_TRACE(text);
        auto ev = parse_notification(text);
        ASSERT_TRUE(ev) << ev.error().message;
        ASSERT_EQ(ev->kind(), NotificationEvent::Kind::Ack);
        EXPECT_EQ(*ev->ack(), expected_ack());
    }
    for (const std::string& text : {object_text(kMatMembers), array_text(kMatMembers)}) {
        SCOPED_TRACE(text);
        auto ev = parse_notification(text);
        ASSERT_TRUE(ev) << ev.error().message;
        ASSERT_EQ(ev->kind(), NotificationEvent::Kind::Mat);
        EXPECT_EQ(*ev->mat(), expected_mat());
    }
    // Keys in any order, unknown keys of any shape skipped, whitespace around.
    Members shuffled(kAckMembers.rbegin(), kAckMembers.rend());
    // The inserted value nests arrays and objects and holds "ACK" as a string, so the reader must
    // skip it whole under a key it does not know.
    shuffled.insert(shuffled.begin() + 3, {"extra", R"({"a":[1,{"b":null}],"c":"ACK"})"});
    // Spaces, \r, \n and \t before and after the record are accepted.
    auto ev = parse_notification(" \r\n\t" + object_text(shuffled) + "\n ");
    ASSERT_TRUE(ev) << ev.error().message;
    EXPECT_EQ(*ev->ack(), expected_ack());
}

TEST(NotificationRecords, OptionalAcknowledgementFields) {
    // timeInForce, symbolName and boardLot: a missing key or null is absent;
    // errCode: null is absent, but its key must be there.
    Members bare = kAckMembers;
    // errCode cannot be dropped here, since its key must be present, so it gets null instead.
    for (const char* key : {"timeInForce", "symbolName", "boardLot"}) bare = with(bare, key, std::nullopt);
    bare = with(bare, "errCode", "null");
    Members nulls = kAckMembers;
    for (const char* key : {"timeInForce", "symbolName", "boardLot", "errCode"}) nulls = with(nulls, key, "null");

    AckObject expected = expected_ack();
    expected.timeInForce.reset();
    expected.symbolName.reset();
    expected.boardLot.reset();
    expected.errCode.reset();
    // The array form only appears with nulls, because dropping a value from it would shift the
    // values after it.
    for (const std::string& text : {object_text(bare), object_text(nulls), array_text(nulls)}) {
        SCOPED_TRACE(text);
        auto ack = json::read_record<AckObject>(text);
        ASSERT_TRUE(ack) << ack.error().text();
        EXPECT_EQ(*ack, expected);
    }
    // Present and empty is present.
    auto empty = json::read_record<AckObject>(object_text(with(kAckMembers, "errCode", R"("")")));
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_EQ(empty->errCode, "");
}

TEST(NotificationRecords, EnumAndNumberForms) {
    // Each case changes one member and reads the record alone with read_record; priceType and
    // marketType take a number or a digit string, timeInForce and buySell take a one-key object
    // with a null value, any unknown orderType string, even "" or "00", is Unsupport, and the i32
    // limits read exactly.
    const struct {
        const char* key;
        const char* raw;
        void (*check)(const AckObject&);
    } cases[] = {
        {"priceType", "1", [](const AckObject& a) { EXPECT_EQ(a.priceType, PriceType::Reference); }},
        {"priceType", R"("1")", [](const AckObject& a) { EXPECT_EQ(a.priceType, PriceType::Reference); }},
        {"priceType", "4", [](const AckObject& a) { EXPECT_EQ(a.priceType, PriceType::Market); }},
        {"priceType", R"("2")", [](const AckObject& a) { EXPECT_EQ(a.priceType, PriceType::LimitDown); }},
        {"marketType", R"("5")", [](const AckObject& a) { EXPECT_EQ(a.marketType, MarketType::IntradayOdd); }},
        {"marketType", "4", [](const AckObject& a) { EXPECT_EQ(a.marketType, MarketType::Emg); }},
        {"timeInForce", R"({"R":null})", [](const AckObject& a) { EXPECT_EQ(a.timeInForce, TimeInForce::ROD); }},
        {"timeInForce", R"( { "I" : null } )", [](const AckObject& a) { EXPECT_EQ(a.timeInForce, TimeInForce::IOC); }},
        {"buySell", R"({"S":null})", [](const AckObject& a) { EXPECT_EQ(a.buySell, BSAction::Sell); }},
        {"orderType", R"("a")", [](const AckObject& a) { EXPECT_EQ(a.orderType, OrderType::DayTradeShort); }},
        {"orderType", R"("4")", [](const AckObject& a) { EXPECT_EQ(a.orderType, OrderType::Short); }},
        {"orderType", R"("B")", [](const AckObject& a) { EXPECT_EQ(a.orderType, OrderType::Unsupport); }},
        {"orderType", R"("")", [](const AckObject& a) { EXPECT_EQ(a.orderType, OrderType::Unsupport); }},
        {"orderType", R"("00")", [](const AckObject& a) { EXPECT_EQ(a.orderType, OrderType::Unsupport); }},
        {"orderPrice", "10", [](const AckObject& a) { EXPECT_EQ(a.orderPrice, 10.0); }},
        {"orderPrice", "-1.5e2", [](const AckObject& a) { EXPECT_EQ(a.orderPrice, -150.0); }},
        {"boardLot", "2147483647", [](const AckObject& a) { EXPECT_EQ(a.boardLot, 2147483647); }},
        {"celQty", "-2147483648", [](const AckObject& a) { EXPECT_EQ(a.celQty, -2147483647 - 1); }},
        {"symbolName", R"("\u53f0\u7a4d\"")", [](const AckObject& a) { EXPECT_EQ(a.symbolName, "\u53f0\u7a4d\""); }},
    };
    for (const auto& c : cases) {
        const std::string text = object_text(with(kAckMembers, c.key, c.raw));
        SCOPED_TRACE(text);
        auto ack = json::read_record<AckObject>(text);
        ASSERT_TRUE(ack) << ack.error().text();
        c.check(*ack);
    }
}

// Every refusal comes back from parse_notification as the reader's text with
// its position and without the prefix of answer bodies.
TEST(NotificationRecords, BadTextsReportTheReadersErrorAndPosition) {
    struct Case {
        std::string text;
        std::string error;  // with its position
    };
    // Each lambda prints the fixture as an object with one member changed, or dropped when raw is
    // nullopt.
    const auto ack_with = [](const char* key, std::optional<std::string> raw) {
        return object_text(with(kAckMembers, key, std::move(raw)));
    };
    const auto mat_with = [](const char* key, std::optional<std::string> raw) {
        return object_text(with(kMatMembers, key, std::move(raw)));
    };
    std::vector<Case> cases;
    // The expected position is computed from the built text, so changing a fixture moves the
    // column without breaking the case.
    const auto add = [&](std::string text, std::string message, std::string_view stop, std::string_view from) {
        std::string pos = stopped_after(text, stop, from);
        cases.push_back({std::move(text), message + pos});
    };
    // A price type number must be a non-negative integer: 1.0 and -1 fail as a number format,
    // reported at the end of the number, while 5 is well formed but outside the codes.
    add(ack_with("priceType", "1.0"), "Invalid number format", "1.0", "\"priceType\"");
    add(ack_with("priceType", "-1"), "Invalid number format", "-1", "\"priceType\"");
    // The stop includes the colon so that it cannot match a 5 anywhere else; the reported column
    // is that of the digit.
    add(ack_with("priceType", "5"), "Invalid price type number: 5", ":5", "\"priceType\"");
    add(ack_with("priceType", R"("L")"), "Invalid price type string: L", R"("L")", "\"priceType\"");
    add(ack_with("priceType", "null"), "Expected string or number for price type", "null", "\"priceType\"");
    add(ack_with("marketType", "0"), "Invalid market type number: 0", ":0", "\"marketType\"");
    add(mat_with("marketType", "[]"), "Expected string or number for market type", "[]", "\"marketType\"");
    add(ack_with("buySell", R"("Buy")"), "unknown variant `Buy`, expected `B` or `S`", R"("Buy")", "\"buySell\"");
    // buySell accepts only the string and one-key-object forms; a number or null fails with
    // expected value at its first character, which ":1" and ":n" pin down.
    add(ack_with("buySell", "1"), "expected value", ":1", "\"buySell\"");
    add(ack_with("buySell", "null"), "expected value", ":n", "\"buySell\"");
    // B is a known variant, but its value must be null, which is read as unit.
    add(mat_with("buySell", R"({"B":1})"), "invalid type: integer `1`, expected unit", ":1", "\"buySell\"");
    add(ack_with("timeInForce", R"("ROD")"), "unknown variant `ROD`, expected one of `R`, `F`, `I`", R"("ROD")",
        "\"timeInForce\"");
    // Integer fields refuse any float syntax, and the message shows the value as read, so 10.0
    // prints as `10` and 1e3 as `1000`.
    add(ack_with("orgQty", "10.0"), "invalid type: floating point `10`, expected i32", "10.0", "\"orgQty\"");
    add(ack_with("boardLot", "2147483648"), "invalid value: integer `2147483648`, expected i32", "2147483648",
        "\"boardLot\"");
    add(mat_with("filledQty", "1e3"), "invalid type: floating point `1000`, expected i32", "1e3", "\"filledQty\"");
    add(ack_with("orderType", "0"), "invalid type: integer `0`, expected a string", ":0", "\"orderType\"");
    add(ack_with("workDate", "null"), "invalid type: null, expected a string", "null", "\"workDate\"");
    add(ack_with("isPreOrder", R"("false")"), "invalid type: string \"false\", expected a boolean", R"("false")",
        "\"isPreOrder\"");
    add(mat_with("filledPrice", "null"), "invalid type: null, expected f64", "null", "\"filledPrice\"");
    // A missing field is reported at the closing brace, the last character read; searching from
    // the last member's key finds that final brace.
    add(ack_with("errCode", std::nullopt), "missing field `errCode`", "}", "\"orderSeqNo\"");
    add(mat_with("orderSeqNo", std::nullopt), "missing field `orderSeqNo`", "}", "\"filledQty\"");
    {
        // Both missing: the first in declaration order is named.
        std::string text = object_text(with(with(kAckMembers, "errMsg", std::nullopt), "workDate", std::nullopt));
        // workDate is the first acknowledgement field, so it is named even though errMsg is
        // missing too.
        add(text, "missing field `workDate`", "}", "\"orderSeqNo\"");
    }
    {
        // Refused at the repeated key, even with an equal value.
        Members twice = kAckMembers;
        // The repeat comes last, and the error points to the end of the repeated key, before its
        // value is read.
        twice.push_back({"symbol", R"("2330")"});
        add(object_text(twice), "duplicate field `symbol`", "\"symbol\"", ",\"symbol\":\"2330\"}");
    }
    {
        // The first symbolName is null and so counts as absent, yet a second symbolName key is
        // still a duplicate.
        std::string text = object_text(with(kAckMembers, "symbolName", "null"));
        text.insert(text.size() - 1, R"(,"symbolName":"TSMC")");
        add(text, "duplicate field `symbolName`", "\"symbolName\"", ",\"symbolName\":\"TSMC\"}");
    }
    {
        // Dropping the last fill member leaves 14 values, and the length error is reported at the
        // closing bracket.
        Members fourteen(kMatMembers.begin(), kMatMembers.end() - 1);
        add(array_text(fourteen), "invalid length 14, expected struct MatObject with 15 elements", "]", ",100]");
    }
    {
        Members thirty_two = kAckMembers;
        // The key is ignored by array_text; a value beyond the 31 fields fails as trailing
        // characters at that value, not with a length error.
        thirty_two.push_back({"", "1"});
        add(array_text(thirty_two), "trailing characters", ",1", "\"S1\"");
    }
    // Anything other than whitespace after the record is trailing characters, reported at its
    // first character.
    add(object_text(kAckMembers) + " x", "trailing characters", "x", "");
    add(object_text(kAckMembers) + ",", "trailing characters", ",", "\"S1\"}");
    // The bare string holds ACK, so it is read as an acknowledgement and refused for its type.
    add(R"("ACK")", "invalid type: string \"ACK\", expected struct AckObject", R"("ACK")", "");
    // The text holds MAT, so it is read, and it fails at the M because it is not JSON.
    add("MAT 1", "expected value", "M", "");
    // Unquoted ACK is not JSON either, so it fails at column 1.
    cases.push_back({"ACK", "expected value at line 1 column 1"});
    // Lines count from 1, columns restart on each line.
    cases.push_back({"{\"kind\":\"MAT\",\n\"filledTime\": 7}", "invalid type: integer `7`, expected a string at line 2 column 15"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto ev = parse_notification(c.text);
        // The streamed ev->kind() is only evaluated when the assertion fails, that is, when ev
        // holds a record.
        ASSERT_FALSE(ev) << "read as kind " << static_cast<int>(ev->kind());
        EXPECT_EQ(ev.error().message, c.error);
        EXPECT_EQ(ev.error().code, "GenericFailure");
    }
}

TEST(NotificationParsing, MarkersChooseTheRecord) {
    const struct {
        std::string text;
        NotificationEvent::Kind kind;
    } cases[] = {
        // No marker, or markers in another case: not read at all.
        {"", NotificationEvent::Kind::None},
        {"connected", NotificationEvent::Kind::None},
        {"{\"kind\":\"ack\"", NotificationEvent::Kind::None},
        {"Mat {", NotificationEvent::Kind::None},
        {"AC K MA T", NotificationEvent::Kind::None},
        // A fill whose symbol, account or unknown key holds "ACK" is a fill.
        {object_text(with(kMatMembers, "symbol", R"("ACKX")")), NotificationEvent::Kind::Mat},
        {object_text(with(kMatMembers, "account", R"("98ACK")")), NotificationEvent::Kind::Mat},
        {array_text(with(kMatMembers, "orderNo", R"("ACK1")")), NotificationEvent::Kind::Mat},
        // A text with both markers that reads as an acknowledgement is one.
        {object_text(with(kAckMembers, "symbol", R"("MAT")")), NotificationEvent::Kind::Ack},
        {object_text(with(kAckMembers, "kind", R"("ACK/MAT")")), NotificationEvent::Kind::Ack},
    };
    // A text without a marker is a success with Kind::None, not an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto ev = parse_notification(c.text);
        ASSERT_TRUE(ev) << ev.error().message;
        EXPECT_EQ(ev->kind(), c.kind);
    }

    auto fill = parse_notification(object_text(with(kMatMembers, "symbol", R"("ACKX")")));
    ASSERT_TRUE(fill && fill->mat());
    EXPECT_EQ(fill->mat()->symbol, "ACKX");
    // When the event holds a fill, ack() is null.
    EXPECT_EQ(fill->ack(), nullptr);
}

TEST(NotificationParsing, TextsFailingBothReadingsReportTheAcknowledgements) {
    // A bad fill holding "ACK": the acknowledgement's error, as before.
    std::string bad_fill = object_text(with(with(kMatMembers, "symbol", R"("ACKX")"), "payPrice", R"("x")"));
    // The text holds "ACK" in symbol and "MAT" in kind, and both readings fail; the
    // acknowledgement's error is reported, naming workDate, its first field, at the final brace.
    auto ev = parse_notification(bad_fill);
    ASSERT_FALSE(ev);
    EXPECT_EQ(ev.error().message, "missing field `workDate`" + stopped_after(bad_fill, "}", "\"S1\""));

    // A bad acknowledgement that mentions "MAT": its own error, not the fill's.
    std::string bad_ack = object_text(with(with(kAckMembers, "symbol", R"("MAT")"), "orgQty", "1.5"));
    // The acknowledgement reading stops at 1.5 in orgQty, and that error is reported rather than
    // one from the fill reading.
    ev = parse_notification(bad_ack);
    ASSERT_FALSE(ev);
    EXPECT_EQ(ev.error().message,
              "invalid type: floating point `1.5`, expected i32" + stopped_after(bad_ack, "1.5", "\"orgQty\""));

    // A fill without "ACK" that fails reports the fill's error.
    std::string short_fill = object_text(with(kMatMembers, "payPrice", std::nullopt));
    // With no "ACK" in the text, only the fill's own error can be reported.
    ev = parse_notification(short_fill);
    ASSERT_FALSE(ev);
    EXPECT_EQ(ev.error().message, "missing field `payPrice`" + stopped_after(short_fill, "}", "\"S1\""));
}

// Read in place into one holder after another, as a burst is read: each
// reading leaves only its own record, or None when it fails.
TEST(NotificationParsing, ReadingInPlaceLeavesOnlyThatTextsRecord) {
    const std::string ack = object_text(kAckMembers);
    const std::string mat = object_text(kMatMembers);
    const std::string bad_fill_with_ack = object_text(with(with(kMatMembers, "symbol", R"("ACKX")"), "payPrice", R"("x")"));
    NotificationEvent event;
    // One NotificationEvent is reused for every reading, as in a burst.
    ASSERT_TRUE(parse_notification_into(ack, event));
    ASSERT_TRUE(event.ack());
    EXPECT_EQ(event.ack()->orderNo, parse_notification(ack)->ack()->orderNo);
    ASSERT_TRUE(parse_notification_into(mat, event));
    ASSERT_TRUE(event.mat());
    EXPECT_EQ(event.mat()->symbol, parse_notification(mat)->mat()->symbol);
    // The failed reading clears the earlier fill, so no stale record remains, and its message
    // matches parse_notification's.
    auto failed = parse_notification_into(bad_fill_with_ack, event);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, parse_notification(bad_fill_with_ack).error().message);
    EXPECT_EQ(event.kind(), NotificationEvent::Kind::None);
    ASSERT_TRUE(parse_notification_into(ack, event));
    // A text with no marker succeeds and also resets the event to None.
    ASSERT_TRUE(parse_notification_into("no notification", event));
    EXPECT_EQ(event.kind(), NotificationEvent::Kind::None);
}

TEST(NotificationRecords, NestingLimitCountsCodeValues) {
    // Wraps inner in the given number of arrays, so nested("1", 2) is [[1]].
    auto nested = [](const std::string& inner, int levels) {
        std::string v = inner;
        for (int i = 0; i < levels; ++i) v = "[" + v + "]";
        return v;
    };
    // A priceType value is read whole, within the 127 levels the record's own
    // level counts towards, before it is refused.
    std::string text = object_text(with(kAckMembers, "priceType", nested("1", 126)));
    auto ev = parse_notification(text);
    ASSERT_FALSE(ev);
    EXPECT_EQ(ev.error().message.rfind("Expected string or number for price type at line 1 column ", 0), 0u)
        << ev.error().message;
    // One more array makes 128 levels with the record object, so the refusal becomes recursion
    // limit exceeded instead of the price type message.
    text = object_text(with(kAckMembers, "priceType", nested("1", 127)));
    ev = parse_notification(text);
    ASSERT_FALSE(ev);
    EXPECT_EQ(ev.error().message.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << ev.error().message;
    // Values skipped under unknown keys are not counted.
    Members extra = kMatMembers;
    // The 1000-level value comes after every fill member and the reading still succeeds as a fill.
    extra.push_back({"deep", nested("0", 1000)});
    ev = parse_notification(object_text(extra));
    ASSERT_TRUE(ev) << ev.error().message;
    EXPECT_EQ(ev->kind(), NotificationEvent::Kind::Mat);
}

// Every key, left out and given null: only timeInForce, symbolName and
// boardLot may be missing; those three and errCode take null as absent.
TEST(NotificationRecords, EachKeyMissingOrNull) {
    const struct {
        const Members& members;
        bool ack;
    } records[] = {{kAckMembers, true}, {kMatMembers, false}};
    for (const auto& rec : records) {
        for (const Member& m : rec.members) {
            SCOPED_TRACE(m.key);
            const bool optional_key = m.key == "timeInForce" || m.key == "symbolName" || m.key == "boardLot";
            const bool nullable = optional_key || m.key == "errCode";
            const std::string missing = object_text(with(rec.members, m.key, std::nullopt));
            const std::string null = object_text(with(rec.members, m.key, "null"));
            // Reduces both record types to success or the reader's error, so one set of checks
            // serves both fixtures.
            auto read = [&](const std::string& text) -> Result<void, json::JsonError> {
                if (rec.ack) {
                    auto r = json::read_record<AckObject>(text);
                    if (!r) return fail(std::move(r).error());
                } else {
                    auto r = json::read_record<MatObject>(text);
                    if (!r) return fail(std::move(r).error());
                }
                return {};
            };
            auto without = read(missing);
            if (optional_key) {
                EXPECT_TRUE(without.ok()) << without.error().text();
            } else {
                ASSERT_FALSE(without.ok());
                // The message alone carries no position, so it is compared without one.
                EXPECT_EQ(without.error().message, "missing field `" + m.key + "`");
            }
            auto with_null = read(null);
            // null is accepted only for the four nullable keys; every other key refuses it,
            // whatever its type.
            EXPECT_EQ(with_null.ok(), nullable) << (with_null.ok() ? "" : with_null.error().text());
        }
    }
}

}  // namespace
}  // namespace tellsar::models
