// Records used by the JSON tests. Each is what a model module writes: the
// struct and its field table, nothing else.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace tellsar::json::testing {

// A record with one required string field. Its array form is a one-element list, so `["b"]` fills
// `token` with "b", and an object without `token` fails with "missing field `token`" at its
// closing brace.
struct LoginFirstStepResponse {
    std::string token;
    static const RecordDesc& json_desc() {
        // The table is built once as a function-local constant, and the descriptor points at it.
        // Its order is the order of the array form, and its size is the element count that form
        // must match.
        static constexpr FieldDesc fields[] = {field<&LoginFirstStepResponse::token>("token")};
        static constexpr RecordDesc desc{"LoginFirstStepResponse", fields};
        return desc;
    }
};

// Both fields are optional, so an empty object reads. The array form still needs exactly two
// elements: `[null,"x"]` reads, while `["a"]` is refused with "invalid length 1 … with 2
// elements".
struct SimulationOrderOutput {
    std::optional<std::string> requestNo;
    std::optional<std::string> orderData;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {
            field<&SimulationOrderOutput::requestNo>("requestNo"),
            field<&SimulationOrderOutput::orderData>("orderData"),
        };
        static constexpr RecordDesc desc{"SimulationOrderOutput", fields};
        return desc;
    }
};

// `statusCode` starts at 0 before any reading, and `account` may be absent.
struct ProgramTradingAgreementStatus {
    std::optional<std::string> account;
    int32_t statusCode = 0;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {
            field<&ProgramTradingAgreementStatus::account>("account"),
            field<&ProgramTradingAgreementStatus::statusCode>("statusCode"),
        };
        static constexpr RecordDesc desc{"ProgramTradingAgreementStatus", fields};
        return desc;
    }
};

// A record whose one field is a list of records, so each element is read through the other
// record's own table.
struct ProgramTradingAgreementWrapper {
    std::vector<ProgramTradingAgreementStatus> data;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&ProgramTradingAgreementWrapper::data>("data")};
        static constexpr RecordDesc desc{"ProgramTradingAgreementWrapper", fields};
        return desc;
    }
};

// Both times are required strings. In array form the record is a pair such as `["09:00","13:30"]`,
// with the open time first and the close time second, as the table lists them.
struct TimeRange {
    std::string openTime;
    std::string closeTime;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {
            field<&TimeRange::openTime>("openTime"),
            field<&TimeRange::closeTime>("closeTime"),
        };
        static constexpr RecordDesc desc{"TimeRange", fields};
        return desc;
    }
};

// Five fields hold nested `TimeRange` records, each read through that record's own table and each
// giving one more nesting level.
struct TradingSchedule {
    TimeRange regular, afterMarket, oddLot, intradayOddLot, emg;
    bool isTradingDay = false;
    std::string lastTradingDay, nextTradingDay, nextTradingDay2;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {
            field<&TradingSchedule::regular>("regular"),
            field<&TradingSchedule::afterMarket>("afterMarket"),
            field<&TradingSchedule::oddLot>("oddLot"),
            field<&TradingSchedule::intradayOddLot>("intradayOddLot"),
            field<&TradingSchedule::emg>("emg"),
            field<&TradingSchedule::isTradingDay>("isTradingDay"),
            field<&TradingSchedule::lastTradingDay>("lastTradingDay"),
            field<&TradingSchedule::nextTradingDay>("nextTradingDay"),
            field<&TradingSchedule::nextTradingDay2>("nextTradingDay2"),
        };
        static constexpr RecordDesc desc{"TradingSchedule", fields};
        return desc;
    }
};

struct RealtimeTokenOutput {
    std::string realtimeToken;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&RealtimeTokenOutput::realtimeToken>("realtimeToken")};
        static constexpr RecordDesc desc{"RealtimeTokenOutput", fields};
        return desc;
    }
};

// --- An enum with its descriptor, as the models module writes one ---

enum class Side : uint8_t { Buy, Sell };

// Maps the codes "B" and "S" to the enum. Any other string fails with an error placed after the
// whole string: in `{"account":"a","side":"X"}` the message points at column 25, the closing quote
// of "X".
inline Result<void, JsonError> read_side_code(Reader& r, Side& out) {
    // The label names what was expected when the next value is not a string.
    auto s = r.read_string("variant identifier");
    if (!s) return fail(std::move(s).error());
    if (*s == "B") { out = Side::Buy; return {}; }
    if (*s == "S") { out = Side::Sell; return {}; }
    return fail(r.error_after_value("unknown variant `" + *s + "`, expected `B` or `S`"));
}

// "B", "S", or the map form {"B": null}.
inline Result<void, JsonError> read_side(Reader& r, void* out) {
    // `out` must point to a `Side`; the enum descriptor passes the field's address untyped.
    Side& side = *static_cast<Side*>(out);
    // Looks at the next non-blank byte without reading it; -1 means the text has ended.
    const int c = r.peek_nonws();
    if (c == '"') return read_side_code(r, side);
    // Any other value, such as null, is refused here as "invalid type: null, expected variant
    // identifier".
    if (c != '{') return fail(r.invalid_type("variant identifier"));
    // The map form counts as one nesting level, so it draws on the same budget as lists and
    // records and can be refused with "recursion limit exceeded".
    if (auto e = r.enter(); !e) return e;
    // Steps over the `{` that the peek above found.
    r.advance();
    // The map's single key is the code, so `{"Q":null}` fails as an unknown variant at the key's
    // closing quote.
    if (auto e = read_side_code(r, side); !e) return e;
    if (auto e = r.expect_colon(); !e) return e;
    // The value under the code must be null; `{"S":1}` fails with "invalid type: integer `1`,
    // expected unit".
    if (auto e = r.read_unit(); !e) return e;
    const int end = r.peek_nonws();
    // Only one entry is allowed, so anything but `}` after the null is refused. If the text ends
    // there, the object EOF message is given instead.
    if (end != '}') return fail(r.error(end == -1 ? "EOF while parsing an object" : "expected value"));
    r.advance();
    // Gives the nesting level taken at `enter` back, so that a sibling value can use it.
    r.leave();
    return {};
}

// Text used to show a `Side`; every value other than `Buy` gives "Sell".
inline std::string_view side_name(const void* v) {
    return *static_cast<const Side*>(v) == Side::Buy ? "Buy" : "Sell";
}

// Overload resolution on `tag<Side>` selects this descriptor. It joins the reader and the namer
// above under the name "BSAction".
inline const EnumDesc& json_enum_desc(tag<Side>) {
    static constexpr EnumDesc desc{"BSAction", &read_side, &side_name};
    return desc;
}

// A number given in hundredths, kept with at most two decimals.
inline Result<void, JsonError> read_scaled(Reader& r, void* out) {
    // Errors from the number reader pass through unchanged, so the string "5" fails as "expected
    // f64".
    auto x = r.read_f64();
    if (!x) return fail(std::move(x).error());
    *static_cast<double*>(out) = std::round(*x / 100.0) / 100.0;
    return {};
}

// --- A two-level record: the example a model module follows ---

struct Fill {
    std::string orderNo;
    std::optional<Side> buySell;
    double price = 0;
    std::optional<int32_t> qty;
    // `price` is read by `read_scaled` in place of the plain number reader. The other fields use
    // the readers for their types, and the array form of this record has four elements.
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {
            field<&Fill::orderNo>("orderNo"),
            field<&Fill::buySell>("buySell"),
            field<&Fill::price>("price").with_reader(&read_scaled),
            field<&Fill::qty>("qty"),
        };
        static constexpr RecordDesc desc{"Fill", fields};
        return desc;
    }
};

// A record that holds a field of each kind: string, enum, bool, number, nested record, list of
// records and list of strings. The tests show `account` and `notes` are required, and the array
// form has eight elements.
struct FillReport {
    std::string account;
    std::optional<std::string> kind;  // JSON "type", JavaScript "kind"
    Side side = Side::Buy;
    std::optional<bool> done;
    std::optional<double> avg;
    std::optional<TimeRange> window;
    std::optional<std::vector<Fill>> fills;
    std::vector<std::string> notes;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {
            field<&FillReport::account>("account"),
            field<&FillReport::kind>("type", "kind"),
            field<&FillReport::side>("side"),
            field<&FillReport::done>("done"),
            field<&FillReport::avg>("avg"),
            field<&FillReport::window>("window"),
            field<&FillReport::fills>("fills"),
            field<&FillReport::notes>("notes"),
        };
        static constexpr RecordDesc desc{"FillReport", fields};
        return desc;
    }
};

// Nests list and record in turn: [[[...]]] alternates the record's array form
// and its list, so every bracket is one level.
struct Tree {
    // With the list optional, a `null` at the bottom of the brackets ends the nesting without an
    // empty list.
    std::optional<std::vector<Tree>> kids;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Tree::kids>("kids")};
        static constexpr RecordDesc desc{"Tree", fields};
        return desc;
    }
};

// --- Records for the position rules of streamed bodies ---

struct Row {
    // Both fields are optional strings, so any other JSON type under `fee` is refused with
    // "expected a string".
    std::optional<std::string> fee;
    std::optional<std::string> tax;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Row::fee>("fee"), field<&Row::tax>("tax")};
        static constexpr RecordDesc desc{"Row", fields};
        return desc;
    }
};

// The top record of the position tests. A number, map or `null` where the list or a `Row` belongs
// yields the type errors those tests check.
struct Statement {
    std::optional<std::vector<Row>> filledRecords;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Statement::filledRecords>("filledRecords")};
        static constexpr RecordDesc desc{"Statement", fields};
        return desc;
    }
};

// A code that may come as any JSON value; a number is refused with the
// system's own text, which carries no position: the record reader adds it.
enum class PriceCode : uint8_t { Limit, Market };

// Reads the whole value first, whatever its JSON type, then decides. Only the strings "L" and "M"
// are accepted.
inline Result<void, JsonError> read_price_code(Reader& r, void* out) {
    auto v = r.read_value();
    if (!v) return fail(std::move(v).error());
    if (v->is_number()) return fail(JsonError{"Invalid price type number: " + to_compact_json(*v)});
    if (v->is_string() && v->as_string() == "L") {
        *static_cast<PriceCode*>(out) = PriceCode::Limit;
        return {};
    }
    if (v->is_string() && v->as_string() == "M") {
        *static_cast<PriceCode*>(out) = PriceCode::Market;
        return {};
    }
    // Anything else is shown in compact JSON, so the string X appears in quotes: `Invalid price
    // type: "X"`.
    return fail(JsonError{"Invalid price type: " + to_compact_json(*v)});
}

// Every value other than `Limit` is named "Market".
inline std::string_view price_code_name(const void* v) {
    return *static_cast<const PriceCode*>(v) == PriceCode::Limit ? "Limit" : "Market";
}

// The descriptor carries the name "PriceType", together with the reader and the namer above.
inline const EnumDesc& json_enum_desc(tag<PriceCode>) {
    static constexpr EnumDesc desc{"PriceType", &read_price_code, &price_code_name};
    return desc;
}

// A record with one enum field, used to show how a reader's own message gets a position.
struct Priced {
    PriceCode code = PriceCode::Limit;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Priced::code>("code")};
        static constexpr RecordDesc desc{"Priced", fields};
        return desc;
    }
};

// --- Outcomes as one text: "OK" or the reader's text with its position ---

template <class T>
std::string read_outcome(std::string_view body, Positions rule = Positions::Consumed) {
    // Reads the whole body as one `T` under the given position rule. It gives "OK" on success and
    // the full message, position included, on failure, so a test compares a single string.
    auto r = read_record<T>(body, rule);
    return r ? "OK" : r.error().text();
}

// Uses the generic value reader with no record, so only syntax, number range and nesting can fail.
inline std::string value_outcome(std::string_view text) {
    auto r = parse_value(text);
    return r ? "OK" : r.error().text();
}

}  // namespace tellsar::json::testing
