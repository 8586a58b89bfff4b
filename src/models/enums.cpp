/*
 * Maps the order enumerations to and from the broker's codes and gives them JSON readers, enum
 * descriptors and request-body writers. The private readers are templates that take either a code
 * lookup function or a six-slot code table, so each public reader is a one-line instantiation.
 * hook adapts a typed reader to the type-erased (Reader&, void*) form that the enum descriptors
 * and field hooks store, and name_of does the same for the JavaScript name. request_code goes the
 * other way, from variant to the text written into request bodies.
 */
#include "models/enums.h"

#include <string>

namespace tellsar::models {

namespace {

using json::JsonError;
using json::Reader;

// v must point to an E; each descriptor pairs this function with the hook of the same E.
template <class E>
std::string_view name_of(const void* v) {
    return variant_name(*static_cast<const E*>(v));
}

// Stores through out only after a successful read, so a failed read leaves the target unchanged.
// out must point to an E.
template <class E, Result<E, JsonError> (*Read)(Reader&)>
Result<void, JsonError> hook(Reader& r, void* out) {
    auto v = Read(r);
    if (!v) return fail(std::move(v).error());
    *static_cast<E*>(out) = v.value();
    return {};
}

// Exact, case-sensitive match: "b" or "BS" gives nullopt, which read_code turns into an
// unknown-variant error.
std::optional<BSAction> bs_action_of(std::string_view s) {
    if (s == "B") return BSAction::Buy;
    if (s == "S") return BSAction::Sell;
    return std::nullopt;
}

std::optional<TimeInForce> time_in_force_of(std::string_view s) {
    if (s == "R") return TimeInForce::ROD;
    if (s == "F") return TimeInForce::FOK;
    if (s == "I") return TimeInForce::IOC;
    return std::nullopt;
}

// Reads one JSON string and maps it with Of. A non-string value fails inside read_string. An
// unknown code is reported after the string, since the string has already been consumed.
template <class E, std::optional<E> (*Of)(std::string_view)>
Result<E, JsonError> read_code(Reader& r, std::string_view expected) {
    auto s = r.read_string("variant identifier");
    if (!s) return fail(std::move(s).error());
    if (auto v = Of(*s)) return *v;
    return fail(r.error_after_value(json::errors::unknown_variant(*s, expected)));
}

// The expected-values texts that unknown_variant puts into the error beside the offending code.
constexpr std::string_view kBSExpected = "`B` or `S`";
constexpr std::string_view kTifExpected = "one of `R`, `F`, `I`";

// A string code, or the map form {"<code>": null}.
template <class E, std::optional<E> (*Of)(std::string_view)>
Result<E, JsonError> read_string_or_map(Reader& r, std::string_view expected) {
    // Looks at the first non-space byte without consuming it: '"' takes the plain form, '{' the
    // map form, and anything else is an error.
    int c = r.peek_nonws();
    if (c == '"') return read_code<E, Of>(r, expected);
    if (c == '{') {
        // Enter comes before the '{' is consumed. The matching leave() is called only after the
        // closing '}'.
        if (auto e = r.enter(); !e) return fail(std::move(e).error());
        // Steps over the '{', so read_code reads the member key as the code: {"S":null} gives
        // Sell.
        r.advance();
        auto v = read_code<E, Of>(r, expected);
        // An empty object {} fails here, because read_code finds '}' where a string should be.
        if (!v) return v;
        if (auto e = r.expect_colon(); !e) return fail(std::move(e).error());
        // read_unit takes the member's value, the null of {"B":null}.
        if (auto e = r.read_unit(); !e) return fail(std::move(e).error());
        // Only one member is allowed. A ',' after the value is not '}', so it is reported as an
        // expected-value error at that byte.
        c = r.peek_nonws();
        if (c == '}') {
            r.advance();
            r.leave();
            return v;
        }
        // A negative c marks the end of input. It is reported as an unterminated object, not as a
        // syntax error.
        if (c < 0) return fail(r.error(json::errors::kEofObject));
        // At the byte that is not the '}', as every syntax error.
        return fail(r.peek_error(json::errors::kExpectedValue));
    }
    // End of input where a value should begin.
    if (c < 0) return fail(r.error(json::errors::kEofValue));
    return fail(r.peek_error(json::errors::kExpectedValue));
}

template <class E, Result<E, JsonError> (*Read)(Reader&)>
Result<std::optional<E>, JsonError> read_optional(Reader& r) {
    // A true result from read_null gives nullopt. Any other value is handed to Read, and an error
    // from read_null itself is passed on.
    auto null = r.read_null();
    if (!null) return fail(std::move(null).error());
    if (null.value()) return std::optional<E>();
    auto v = Read(r);
    if (!v) return fail(std::move(v).error());
    return std::optional<E>(v.value());
}

// A code that may be a JSON string or number: `codes[i]` is the variant of
// code digit i (nullopt where the digit is no code).
template <class E>
Result<E, JsonError> read_numeric_code(Reader& r, const std::optional<E> (&codes)[6],
                                       std::string_view what) {
    // Reads the whole value first, so every error below is positioned after it.
    auto v = r.read_value();
    if (!v) return fail(std::move(v).error());
    const json::Value& value = v.value();
    if (value.is_number()) {
        const json::Number& n = value.as_number();
        // Any number not of kind PosInt, such as a negative or fractional one, fails as an invalid
        // format.
        if (n.kind != json::Number::Kind::PosInt)
            return fail(r.error_after_value("Invalid number format"));
        // The bound keeps n.u inside the six-slot table. An empty slot, such as price code 5 or
        // market code 0, fails like 7 does. For example, 4 gives PriceType::Market or
        // MarketType::Emg.
        if (n.u < 6 && codes[n.u]) return *codes[n.u];
        return fail(r.error_after_value("Invalid " + std::string(what) + " number: " + std::to_string(n.u)));
    }
    if (value.is_string()) {
        const std::string& s = value.as_string();
        // The string form must be exactly one digit from '0' to '5', mapped through the same
        // table: "3" gives LimitUp or Odd, while "03" or " 3" fail.
        if (s.size() == 1 && s[0] >= '0' && s[0] <= '5' && codes[s[0] - '0']) return *codes[s[0] - '0'];
        return fail(r.error_after_value("Invalid " + std::string(what) + " string: " + s));
    }
    // Booleans, null, arrays and objects all end here.
    return fail(r.error_after_value("Expected string or number for " + std::string(what)));
}

// Indexed by the broker's price code, and the inverse of request_code(PriceType): 1 reads as
// Reference, and Reference writes "1".
constexpr std::optional<PriceType> kPriceCodes[6] = {
    PriceType::Limit, PriceType::Reference, PriceType::LimitDown, PriceType::LimitUp, PriceType::Market,
    std::nullopt};
// The slot order differs from the enum order: Emg is code 4 and IntradayOdd code 5.
constexpr std::optional<MarketType> kMarketCodes[6] = {
    std::nullopt, MarketType::Common, MarketType::Fixing, MarketType::Odd, MarketType::Emg,
    MarketType::IntradayOdd};

}  // namespace

// Every value other than Buy writes "S".
std::string_view request_code(BSAction v) { return v == BSAction::Buy ? "B" : "S"; }

std::string_view request_code(TimeInForce v) {
    switch (v) {
        case TimeInForce::ROD: return "R";
        case TimeInForce::FOK: return "F";
        case TimeInForce::IOC: return "I";
    }
    // Reached only by a value outside the three variants, such as one made by a cast; it writes
    // the ROD code.
    return "R";
}

std::string_view request_code(OrderType v) {
    switch (v) {
        case OrderType::Stock: return "0";
        case OrderType::Margin: return "3";
        case OrderType::Short: return "4";
        case OrderType::DayTradeShort: return "A";
        // Unsupport has no broker code, so it is written as the text "unknown".
        case OrderType::Unsupport: return "unknown";
    }
    return "unknown";
}

// Limit 0, Reference 1, LimitDown 2, LimitUp 3 and Market 4, matching kPriceCodes slot for slot.
// An out-of-range value falls back to "0".
std::string_view request_code(PriceType v) {
    switch (v) {
        case PriceType::Limit: return "0";
        case PriceType::Market: return "4";
        case PriceType::LimitUp: return "3";
        case PriceType::LimitDown: return "2";
        case PriceType::Reference: return "1";
    }
    return "0";
}

// IntradayOdd is "5" and Emg "4", against their enum order; kMarketCodes agrees with this.
std::string_view request_code(MarketType v) {
    switch (v) {
        case MarketType::Common: return "1";
        case MarketType::Fixing: return "2";
        case MarketType::Odd: return "3";
        case MarketType::IntradayOdd: return "5";
        case MarketType::Emg: return "4";
    }
    return "1";
}

// The code is the ordinal: Cancelable, ordinal 3, writes "3". A value past Failed falls back to
// "0", the code of All.
std::string_view request_code(QueryType v) {
    static constexpr std::string_view digits[] = {"0", "1", "2", "3", "4"};
    auto i = static_cast<size_t>(v);
    return i < 5 ? digits[i] : digits[0];
}

Result<BSAction, JsonError> read_bs_action_code(Reader& r) {
    return read_code<BSAction, bs_action_of>(r, kBSExpected);
}

Result<TimeInForce, JsonError> read_time_in_force_code(Reader& r) {
    return read_code<TimeInForce, time_in_force_of>(r, kTifExpected);
}

// The enum descriptors use this form, so record fields accept both the string and the map.
Result<BSAction, JsonError> read_bs_action(Reader& r) {
    return read_string_or_map<BSAction, bs_action_of>(r, kBSExpected);
}

Result<TimeInForce, JsonError> read_time_in_force(Reader& r) {
    return read_string_or_map<TimeInForce, time_in_force_of>(r, kTifExpected);
}

// Never fails on the code itself. Any string other than the one-character codes, including "" and
// "00", gives Unsupport, and lower-case 'a' counts as 'A'. Only a value that is not a string is an
// error.
Result<OrderType, JsonError> read_order_type_code(Reader& r) {
    auto s = r.read_string("a string");
    if (!s) return fail(std::move(s).error());
    if (s->size() == 1) {
        switch ((*s)[0]) {
            case '0': return OrderType::Stock;
            case '3': return OrderType::Margin;
            case '4': return OrderType::Short;
            case 'A':
            case 'a': return OrderType::DayTradeShort;
            default: break;
        }
    }
    return OrderType::Unsupport;
}

Result<PriceType, JsonError> read_price_type_code(Reader& r) {
    return read_numeric_code(r, kPriceCodes, "price type");
}

Result<MarketType, JsonError> read_market_type_code(Reader& r) {
    return read_numeric_code(r, kMarketCodes, "market type");
}

Result<std::optional<BSAction>, JsonError> read_optional_bs_action(Reader& r) {
    return read_optional<BSAction, read_bs_action>(r);
}

Result<std::optional<TimeInForce>, JsonError> read_optional_time_in_force(Reader& r) {
    return read_optional<TimeInForce, read_time_in_force>(r);
}

Result<std::optional<OrderType>, JsonError> read_optional_order_type_code(Reader& r) {
    return read_optional<OrderType, read_order_type_code>(r);
}

// Each error takes the reader's current position.
JsonError missing_order_type_error(const Reader& r) { return r.error(json::errors::missing_field("orderType")); }
JsonError missing_price_type_error(const Reader& r) { return r.error(json::errors::missing_field("priceType")); }
JsonError missing_market_type_error(const Reader& r) { return r.error(json::errors::missing_field("marketType")); }

// The string-only readers in type-erased form, for fields that must reject the map form.
Result<void, JsonError> bs_action_code_hook(Reader& r, void* out) {
    return hook<BSAction, read_bs_action_code>(r, out);
}

Result<void, JsonError> time_in_force_code_hook(Reader& r, void* out) {
    return hook<TimeInForce, read_time_in_force_code>(r, out);
}

// Each descriptor pairs the enum's name with a reading hook and a naming function. The BSAction
// and TimeInForce ones read the string or the map form.
const json::EnumDesc& json_enum_desc(json::tag<BSAction>) {
    static constexpr json::EnumDesc d{"BSAction", &hook<BSAction, read_bs_action>, &name_of<BSAction>};
    return d;
}

const json::EnumDesc& json_enum_desc(json::tag<TimeInForce>) {
    static constexpr json::EnumDesc d{"TimeInForce", &hook<TimeInForce, read_time_in_force>,
                                      &name_of<TimeInForce>};
    return d;
}

// OrderType fields use the lenient reader, so an unknown code becomes Unsupport and does not fail
// the record.
const json::EnumDesc& json_enum_desc(json::tag<OrderType>) {
    static constexpr json::EnumDesc d{"OrderType", &hook<OrderType, read_order_type_code>,
                                      &name_of<OrderType>};
    return d;
}

// PriceType and MarketType fields accept either a number or a one-digit string.
const json::EnumDesc& json_enum_desc(json::tag<PriceType>) {
    static constexpr json::EnumDesc d{"PriceType", &hook<PriceType, read_price_type_code>,
                                      &name_of<PriceType>};
    return d;
}

const json::EnumDesc& json_enum_desc(json::tag<MarketType>) {
    static constexpr json::EnumDesc d{"MarketType", &hook<MarketType, read_market_type_code>,
                                      &name_of<MarketType>};
    return d;
}

// Writes the broker code, not the JavaScript name: Emg goes out as "4".
void write_market_type_field(json::ObjectWriter& w, MarketType v) {
    w.string_member("marketType", request_code(v));
}

void write_str_field(json::ObjectWriter& w, std::string_view key, std::string_view text) {
    w.string_member(key, text);
}

void write_optional_string_field(json::ObjectWriter& w, std::string_view key,
                                 const std::optional<std::string>& text) {
    w.string_or_null_member(key, text);
}

}  // namespace tellsar::models
