// The order enumerations: their JavaScript names, the codes the broker sends,
// the codes written into request bodies, and the JSON readers of those codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace tellsar::models {

// One byte each; a variant's ordinal is its position here. The generic
// JavaScript reader relies on both (see napi/record_js.h).
enum class BSAction : uint8_t { Buy, Sell };
enum class TimeInForce : uint8_t { ROD, FOK, IOC };
enum class OrderType : uint8_t { Stock, Margin, Short, DayTradeShort, Unsupport };
enum class PriceType : uint8_t { Limit, Market, LimitUp, LimitDown, Reference };
enum class MarketType : uint8_t { Common, Fixing, Odd, IntradayOdd, Emg };
enum class QueryType : uint8_t { All, Reservation, RegularSession, Cancelable, Failed };
static_assert(sizeof(BSAction) == 1 && sizeof(TimeInForce) == 1 && sizeof(OrderType) == 1 &&
              sizeof(PriceType) == 1 && sizeof(MarketType) == 1 && sizeof(QueryType) == 1);

// Names of every enumeration and its variants, in ordinal order.
template <class E> struct EnumInfo;
template <> struct EnumInfo<BSAction> {
    static constexpr std::string_view name = "BSAction";
    static constexpr std::array<std::string_view, 2> variants{"Buy", "Sell"};
};
template <> struct EnumInfo<TimeInForce> {
    static constexpr std::string_view name = "TimeInForce";
    static constexpr std::array<std::string_view, 3> variants{"ROD", "FOK", "IOC"};
};
template <> struct EnumInfo<OrderType> {
    static constexpr std::string_view name = "OrderType";
    static constexpr std::array<std::string_view, 5> variants{"Stock", "Margin", "Short",
                                                              "DayTradeShort", "Unsupport"};
};
template <> struct EnumInfo<PriceType> {
    static constexpr std::string_view name = "PriceType";
    static constexpr std::array<std::string_view, 5> variants{"Limit", "Market", "LimitUp",
                                                              "LimitDown", "Reference"};
};
template <> struct EnumInfo<MarketType> {
    static constexpr std::string_view name = "MarketType";
    static constexpr std::array<std::string_view, 5> variants{"Common", "Fixing", "Odd",
                                                              "IntradayOdd", "Emg"};
};
template <> struct EnumInfo<QueryType> {
    static constexpr std::string_view name = "QueryType";
    static constexpr std::array<std::string_view, 5> variants{"All", "Reservation", "RegularSession",
                                                              "Cancelable", "Failed"};
};

// The variant's name (the JavaScript value of every enumeration but QueryType).
template <class E>
constexpr std::string_view variant_name(E v) {
    auto i = static_cast<size_t>(v);
    return i < EnumInfo<E>::variants.size() ? EnumInfo<E>::variants[i] : std::string_view{};
}

// The variant named exactly `name` (case-sensitive), if any.
template <class E>
constexpr std::optional<E> from_variant_name(std::string_view name) {
    for (size_t i = 0; i < EnumInfo<E>::variants.size(); ++i)
        if (EnumInfo<E>::variants[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// Codes written into request bodies.
std::string_view request_code(BSAction v);     // "B", "S"
std::string_view request_code(TimeInForce v);  // "R", "F", "I"
std::string_view request_code(OrderType v);    // "0", "3", "4", "A", "unknown"
std::string_view request_code(PriceType v);    // "0", "4", "3", "2", "1"
std::string_view request_code(MarketType v);   // "1", "2", "3", "5", "4"
std::string_view request_code(QueryType v);    // the ordinal, one digit

// --- JSON code readers. Each stands where a value is expected, leaves the
// reader behind the value, and fails with the reader's positioned errors.
// A message text and a response body are read by the same code, so the
// _from_str names are the same readers. ---

// String form only: "B"/"S"; "R"/"F"/"I".
Result<BSAction, json::JsonError> read_bs_action_code(json::Reader& r);
Result<TimeInForce, json::JsonError> read_time_in_force_code(json::Reader& r);
// String form or map form ({"B":null}).
Result<BSAction, json::JsonError> read_bs_action(json::Reader& r);
Result<TimeInForce, json::JsonError> read_time_in_force(json::Reader& r);
// Any string; unknown codes are Unsupport.
Result<OrderType, json::JsonError> read_order_type_code(json::Reader& r);
// A string or a number code.
Result<PriceType, json::JsonError> read_price_type_code(json::Reader& r);
Result<MarketType, json::JsonError> read_market_type_code(json::Reader& r);

// null gives absent, anything else is read as above.
Result<std::optional<BSAction>, json::JsonError> read_optional_bs_action(json::Reader& r);
Result<std::optional<TimeInForce>, json::JsonError> read_optional_time_in_force(json::Reader& r);
Result<std::optional<OrderType>, json::JsonError> read_optional_order_type_code(json::Reader& r);

inline Result<BSAction, json::JsonError> read_bs_action_code_from_str(json::Reader& r) { return read_bs_action_code(r); }
inline Result<TimeInForce, json::JsonError> read_time_in_force_code_from_str(json::Reader& r) { return read_time_in_force_code(r); }
inline Result<BSAction, json::JsonError> read_bs_action_from_str(json::Reader& r) { return read_bs_action(r); }
inline Result<OrderType, json::JsonError> read_order_type_code_from_str(json::Reader& r) { return read_order_type_code(r); }
inline Result<PriceType, json::JsonError> read_price_type_code_from_str(json::Reader& r) { return read_price_type_code(r); }
inline Result<MarketType, json::JsonError> read_market_type_code_from_str(json::Reader& r) { return read_market_type_code(r); }
inline Result<std::optional<TimeInForce>, json::JsonError> read_optional_time_in_force_from_str(json::Reader& r) { return read_optional_time_in_force(r); }

// "missing field `orderType`" and kin, at the reader's position.
json::JsonError missing_order_type_error(const json::Reader& r);
json::JsonError missing_price_type_error(const json::Reader& r);
json::JsonError missing_market_type_error(const json::Reader& r);

// --- Record descriptors (found by json::field<> through ADL). BSAction and
// TimeInForce fields read the string or map form; the string-only readers are
// available as hooks for FieldDesc::with_reader. QueryType has no JSON form. ---
const json::EnumDesc& json_enum_desc(json::tag<BSAction>);
const json::EnumDesc& json_enum_desc(json::tag<TimeInForce>);
const json::EnumDesc& json_enum_desc(json::tag<OrderType>);
const json::EnumDesc& json_enum_desc(json::tag<PriceType>);
const json::EnumDesc& json_enum_desc(json::tag<MarketType>);

Result<void, json::JsonError> bs_action_code_hook(json::Reader& r, void* out);      // BSAction*
Result<void, json::JsonError> time_in_force_code_hook(json::Reader& r, void* out);  // TimeInForce*

// --- Request-body members, on the one JSON writer: each appends the member
// with the enum's request code or the text. ---
void write_market_type_field(json::ObjectWriter& w, MarketType v);
void write_str_field(json::ObjectWriter& w, std::string_view key, std::string_view text);
// null when absent; the order bodies leave absent texts out instead.
void write_optional_string_field(json::ObjectWriter& w, std::string_view key,
                                 const std::optional<std::string>& text);

}  // namespace tellsar::models
