// Order notifications pushed over the WebSocket: the acknowledgement and fill
// records, and the reading of one received text into the event it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "json/error.h"
#include "json/record.h"
#include "models/enums.h"

namespace tellsar::models {

// An order acknowledgement. Declaration order is binding: the array form,
// the first missing key reported, and the JavaScript property order.
struct AckObject {
    std::string workDate;
    std::string orderDateTime;
    std::string orgRequestNo;
    std::string sysCode;
    std::string requestNo;
    bool isPreOrder = false;
    std::string orgPreOrderNo;
    PriceType priceType = PriceType::Limit;
    double orderPrice = 0;
    int32_t orgQty = 0;
    int32_t celQty = 0;
    bool canCancel = false;
    std::optional<std::string> errCode;  // may be null, but the key must be there
    std::string errMsg;
    std::string act;
    int32_t beforeQty = 0;
    int32_t afterQty = 0;
    std::optional<TimeInForce> timeInForce;
    std::string lineNo;
    std::string kind;
    std::string account;
    std::string orderNo;
    std::string orgSysCode;
    std::string symbol;
    std::optional<std::string> symbolName;
    std::optional<int32_t> boardLot;
    MarketType marketType = MarketType::Common;
    BSAction buySell = BSAction::Buy;
    OrderType orderType = OrderType::Stock;
    int32_t filledQty = 0;
    std::string orderSeqNo;

    static const json::RecordDesc& json_desc();
    friend bool operator==(const AckObject&, const AckObject&) = default;
};

// A fill (match); every field is required.
struct MatObject {
    std::string filledTime;
    double filledPrice = 0;
    double payPrice = 0;
    std::string mktSeqNo;
    std::string lineNo;
    std::string kind;
    std::string account;
    std::string orderNo;
    std::string orgSysCode;
    std::string symbol;
    MarketType marketType = MarketType::Common;
    BSAction buySell = BSAction::Buy;
    OrderType orderType = OrderType::Stock;
    int32_t filledQty = 0;
    std::string orderSeqNo;

    static const json::RecordDesc& json_desc();
    friend bool operator==(const MatObject&, const MatObject&) = default;
};

// What one received text is: an acknowledgement (for the order callback), a
// fill (for the fill callback), or neither.
struct NotificationEvent {
    enum class Kind : uint8_t { None, Ack, Mat };
    std::variant<std::monostate, AckObject, MatObject> record;

    Kind kind() const { return static_cast<Kind>(record.index()); }
    AckObject* ack() { return std::get_if<AckObject>(&record); }
    MatObject* mat() { return std::get_if<MatObject>(&record); }
    const AckObject* ack() const { return std::get_if<AckObject>(&record); }
    const MatObject* mat() const { return std::get_if<MatObject>(&record); }
};

// A text holding "ACK" is read as an acknowledgement; one holding "MAT" (and
// no "ACK") as a fill; any other text is None without being read. A fill
// whose values happen to hold "ACK" (an account, a symbol) would fail as an
// acknowledgement, so such a text is read as a fill when it holds "MAT"; if
// both readings fail, the acknowledgement's error is returned.
Result<NotificationEvent> parse_notification(std::string_view text);
// The same, read into `out` in place (None on failure): a burst is read
// without moving each record from one holder to the next.
Result<void> parse_notification_into(std::string_view text, NotificationEvent& out);

}  // namespace tellsar::models
