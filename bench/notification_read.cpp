// Reading one pushed notification: parse_notification on an acknowledgement,
// a fill, and a fill whose symbol holds "ACK" (read twice: first as an
// acknowledgement), next to RapidJSON's SAX reader building the same event by
// the same rule from the same text.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>

#include "models/notification.h"
#include "rapidjson_peer.h"
#include "rounds.h"

namespace {

using tellsar::models::NotificationEvent;
using tellsar::models::parse_notification;

const std::string kAck =
    R"({"workDate":"20240102","orderDateTime":"20240102090001123","orgRequestNo":"R0","sysCode":"4Z",)"
    R"("requestNo":"R1","isPreOrder":false,"orgPreOrderNo":"","priceType":"0","orderPrice":512.5,)"
    R"("orgQty":1000,"celQty":0,"canCancel":true,"errCode":null,"errMsg":"\u59d4\u8a17\u6210\u529f",)"
    R"("act":"N","beforeQty":0,"afterQty":1000,"timeInForce":"R","lineNo":"1","kind":"ACK",)"
    R"("account":"9801234","orderNo":"A0001","orgSysCode":"4Z","symbol":"2330",)"
    R"("symbolName":"台積電","boardLot":1000,"marketType":1,"buySell":"B","orderType":"0",)"
    R"("filledQty":0,"orderSeqNo":"S1"})";

std::string fill(const char* symbol) {
    return std::string(R"({"filledTime":"090001123","filledPrice":512.5,"payPrice":51250,"mktSeqNo":"M1",)"
                       R"("lineNo":"1","kind":"MAT","account":"9801234","orderNo":"A0001","orgSysCode":"4Z",)"
                       R"("symbol":")") +
           symbol + R"(","marketType":"1","buySell":"S","orderType":"0","filledQty":100,"orderSeqNo":"S1"})";
}

namespace peer = tellsar::bench::peer;
using namespace tellsar::models;

std::optional<BSAction> side_of(std::string_view s) {
    if (s == "B") return BSAction::Buy;
    if (s == "S") return BSAction::Sell;
    return std::nullopt;
}
std::optional<TimeInForce> tif_of(std::string_view s) {
    if (s == "R") return TimeInForce::ROD;
    if (s == "F") return TimeInForce::FOK;
    if (s == "I") return TimeInForce::IOC;
    return std::nullopt;
}
std::optional<OrderType> order_type_of(std::string_view s) {
    if (s == "0") return OrderType::Stock;
    if (s == "3") return OrderType::Margin;
    if (s == "4") return OrderType::Short;
    if (s == "A" || s == "a") return OrderType::DayTradeShort;
    return OrderType::Unsupport;
}
std::optional<PriceType> price_type_of(int64_t n) {
    static constexpr PriceType codes[] = {PriceType::Limit, PriceType::Reference, PriceType::LimitDown,
                                          PriceType::LimitUp, PriceType::Market};
    if (n >= 0 && n < 5) return codes[n];
    return std::nullopt;
}
std::optional<PriceType> price_type_text(std::string_view s) {
    return s.size() == 1 ? price_type_of(s[0] - '0') : std::nullopt;
}
std::optional<MarketType> market_type_of(int64_t n) {
    static constexpr MarketType codes[] = {MarketType::Common, MarketType::Fixing, MarketType::Odd, MarketType::Emg,
                                           MarketType::IntradayOdd};
    if (n >= 1 && n <= 5) return codes[n - 1];
    return std::nullopt;
}
std::optional<MarketType> market_type_text(std::string_view s) {
    return s.size() == 1 ? market_type_of(s[0] - '0') : std::nullopt;
}

constexpr peer::Field<AckObject> kAckFields[] = {
    peer::field<&AckObject::workDate>("workDate"),
    peer::field<&AckObject::orderDateTime>("orderDateTime"),
    peer::field<&AckObject::orgRequestNo>("orgRequestNo"),
    peer::field<&AckObject::sysCode>("sysCode"),
    peer::field<&AckObject::requestNo>("requestNo"),
    peer::field<&AckObject::isPreOrder>("isPreOrder"),
    peer::field<&AckObject::orgPreOrderNo>("orgPreOrderNo"),
    peer::code<&AckObject::priceType, price_type_text, price_type_of>("priceType"),
    peer::field<&AckObject::orderPrice>("orderPrice"),
    peer::field<&AckObject::orgQty>("orgQty"),
    peer::field<&AckObject::celQty>("celQty"),
    peer::field<&AckObject::canCancel>("canCancel"),
    peer::field<&AckObject::errCode>("errCode"),
    peer::field<&AckObject::errMsg>("errMsg"),
    peer::field<&AckObject::act>("act"),
    peer::field<&AckObject::beforeQty>("beforeQty"),
    peer::field<&AckObject::afterQty>("afterQty"),
    peer::code<&AckObject::timeInForce, tif_of>("timeInForce"),
    peer::field<&AckObject::lineNo>("lineNo"),
    peer::field<&AckObject::kind>("kind"),
    peer::field<&AckObject::account>("account"),
    peer::field<&AckObject::orderNo>("orderNo"),
    peer::field<&AckObject::orgSysCode>("orgSysCode"),
    peer::field<&AckObject::symbol>("symbol"),
    peer::field<&AckObject::symbolName>("symbolName"),
    peer::field<&AckObject::boardLot>("boardLot"),
    peer::code<&AckObject::marketType, market_type_text, market_type_of>("marketType"),
    peer::code<&AckObject::buySell, side_of>("buySell"),
    peer::code<&AckObject::orderType, order_type_of>("orderType"),
    peer::field<&AckObject::filledQty>("filledQty"),
    peer::field<&AckObject::orderSeqNo>("orderSeqNo"),
};

constexpr peer::Field<MatObject> kMatFields[] = {
    peer::field<&MatObject::filledTime>("filledTime"),
    peer::field<&MatObject::filledPrice>("filledPrice"),
    peer::field<&MatObject::payPrice>("payPrice"),
    peer::field<&MatObject::mktSeqNo>("mktSeqNo"),
    peer::field<&MatObject::lineNo>("lineNo"),
    peer::field<&MatObject::kind>("kind"),
    peer::field<&MatObject::account>("account"),
    peer::field<&MatObject::orderNo>("orderNo"),
    peer::field<&MatObject::orgSysCode>("orgSysCode"),
    peer::field<&MatObject::symbol>("symbol"),
    peer::code<&MatObject::marketType, market_type_text, market_type_of>("marketType"),
    peer::code<&MatObject::buySell, side_of>("buySell"),
    peer::code<&MatObject::orderType, order_type_of>("orderType"),
    peer::field<&MatObject::filledQty>("filledQty"),
    peer::field<&MatObject::orderSeqNo>("orderSeqNo"),
};

NotificationEvent ours(const std::string& text) {
    auto ev = parse_notification(text);
    if (!ev) tellsar::bench::refuse("not read: " + text);
    return std::move(ev).value();
}

// parse_notification's rule: a text holding "ACK" is tried as an
// acknowledgement, then (holding "MAT") as a fill.
NotificationEvent theirs(const std::string& text) {
    NotificationEvent ev;
    const bool ack = text.find("ACK") != std::string::npos;
    if (ack && peer::read_one<AckObject>(text, kAckFields, ev.record.emplace<AckObject>())) return ev;
    if (text.find("MAT") != std::string::npos &&
        peer::read_one<MatObject>(text, kMatFields, ev.record.emplace<MatObject>()))
        return ev;
    ev.record.emplace<std::monostate>();
    if (ack || text.find("MAT") != std::string::npos) tellsar::bench::refuse("RapidJSON refused: " + text);
    return ev;
}

void read_both(const std::string& name, const std::string& what, std::string text, NotificationEvent::Kind kind) {
    using namespace tellsar::bench;
    compare(name, [what, text, kind] {
        const NotificationEvent a = ours(text), b = theirs(text);
        require(a.kind() == kind && a.record == b.record, what + ": the two readers built different events");
        return Comparison{what + " (" + std::to_string(text.size()) + " bytes) read into its event",
                          {{"parse_notification", [text] { benchmark::DoNotOptimize(ours(text).record); }}},
                          {"RapidJSON SAX -> event", [text] { benchmark::DoNotOptimize(theirs(text).record); }},
                          Ratio::Speed,
                          static_cast<double>(text.size())};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return tellsar::bench::run_all(argc, argv, [] {
        read_both("acknowledgement", "an acknowledgement", kAck, NotificationEvent::Kind::Ack);
        read_both("fill", "a fill", fill("2330"), NotificationEvent::Kind::Mat);
        read_both("fill_holding_ack", "a fill whose symbol holds \"ACK\"", fill("ACKX"), NotificationEvent::Kind::Mat);
    });
}
