/*
 * Describes the two notification records, acknowledgement (AckObject) and fill (MatObject), and
 * parses a notification text into one of them. parse_notification_into picks the record by
 * searching the raw text for "ACK" and "MAT". It then reads the whole text into the chosen
 * alternative of out.record, in place. On any failure it resets out.record to monostate, so no
 * half-read record is left behind. parse_notification wraps it for callers that want a fresh
 * event.
 */
#include "models/notification.h"

#include <utility>

namespace tellsar::models {

const json::RecordDesc& AckObject::json_desc() {
    using T = AckObject;
    // errCode is the only key marked key_required in either record, so a text without it cannot be
    // read as an acknowledgement.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::workDate>("workDate"),
        json::field<&T::orderDateTime>("orderDateTime"),
        json::field<&T::orgRequestNo>("orgRequestNo"),
        json::field<&T::sysCode>("sysCode"),
        json::field<&T::requestNo>("requestNo"),
        json::field<&T::isPreOrder>("isPreOrder"),
        json::field<&T::orgPreOrderNo>("orgPreOrderNo"),
        json::field<&T::priceType>("priceType"),
        json::field<&T::orderPrice>("orderPrice"),
        json::field<&T::orgQty>("orgQty"),
        json::field<&T::celQty>("celQty"),
        json::field<&T::canCancel>("canCancel"),
        json::field<&T::errCode>("errCode").key_required(),
        json::field<&T::errMsg>("errMsg"),
        json::field<&T::act>("act"),
        json::field<&T::beforeQty>("beforeQty"),
        json::field<&T::afterQty>("afterQty"),
        json::field<&T::timeInForce>("timeInForce"),
        json::field<&T::lineNo>("lineNo"),
        json::field<&T::kind>("kind"),
        json::field<&T::account>("account"),
        json::field<&T::orderNo>("orderNo"),
        json::field<&T::orgSysCode>("orgSysCode"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::symbolName>("symbolName"),
        json::field<&T::boardLot>("boardLot"),
        json::field<&T::marketType>("marketType"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::filledQty>("filledQty"),
        json::field<&T::orderSeqNo>("orderSeqNo"),
    };
    static constexpr json::RecordDesc desc{"AckObject", fields};
    return desc;
}

const json::RecordDesc& MatObject::json_desc() {
    using T = MatObject;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::filledTime>("filledTime"),
        json::field<&T::filledPrice>("filledPrice"),
        json::field<&T::payPrice>("payPrice"),
        json::field<&T::mktSeqNo>("mktSeqNo"),
        json::field<&T::lineNo>("lineNo"),
        json::field<&T::kind>("kind"),
        json::field<&T::account>("account"),
        json::field<&T::orderNo>("orderNo"),
        json::field<&T::orgSysCode>("orgSysCode"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::marketType>("marketType"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::filledQty>("filledQty"),
        json::field<&T::orderSeqNo>("orderSeqNo"),
    };
    static constexpr json::RecordDesc desc{"MatObject", fields};
    return desc;
}

// Notifications are read whole from memory: positions are of the byte consumed.
constexpr auto kRule = json::Positions::Consumed;

Result<void> parse_notification_into(std::string_view text, NotificationEvent& out) {
    constexpr auto npos = std::string_view::npos;
    // Each call replaces out.record with a fresh MatObject and reads into it in place.
    auto read_mat = [&] { return json::read_whole_into(text, out.record.emplace<MatObject>(), kRule); };
    // The search covers the whole text, keys and values alike, so "ACK" anywhere means the
    // acknowledgement is tried first.
    if (text.find("ACK") == npos) {
        // Without "ACK" the record starts as monostate, and a text with neither marker succeeds
        // with no record.
        out.record.emplace<std::monostate>();
        if (text.find("MAT") == npos) return {};
        auto mat = read_mat();
        if (mat) return {};
        // A failed read may leave a partly filled MatObject, so the record is cleared before the
        // error is returned.
        out.record.emplace<std::monostate>();
        // Only the text of the JSON error is kept in the returned Error.
        return fail(Error{mat.error().text()});
    }
    auto ack = json::read_whole_into(text, out.record.emplace<AckObject>(), kRule);
    if (ack) return {};
    // A fill whose values hold "ACK" is still a fill.
    if (text.find("MAT") != npos && read_mat()) return {};
    // Reached when the acknowledgement read failed and the fill was either absent or also failed.
    // The record is cleared, and the acknowledgement's error is the one reported.
    out.record.emplace<std::monostate>();
    return fail(Error{ack.error().text()});
}

// On failure the event is dropped and only the error is returned.
Result<NotificationEvent> parse_notification(std::string_view text) {
    NotificationEvent event;
    if (auto r = parse_notification_into(text, event); !r) return fail(std::move(r).error());
    return event;
}

}  // namespace tellsar::models
