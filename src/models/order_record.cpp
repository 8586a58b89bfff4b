/*
 * Holds the field tables of OrderRecord and of its two list wrappers, and the readers built on
 * them. Each table lists the members in declaration order, under keys equal to the member names.
 * read_order_record fills one record through read_record_in. The list reader serves both list
 * keys, and take_orders moves a wrapper's list out, turning none into an empty vector.
 */
#include "models/order_record.h"

#include <utility>

#include "models/wrapper.h"

namespace tellsar::models {

const json::RecordDesc& OrderRecord::json_desc() {
    using T = OrderRecord;
    // Entry order must match the struct's declaration order, because it fixes the JavaScript
    // property order, the reading order and the JSON array form; a new member needs its entry at
    // the same place here.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::workDate>("workDate"),
        json::field<&T::orderDate>("orderDate"),
        json::field<&T::orderTime>("orderTime"),
        json::field<&T::sysCode>("sysCode"),
        json::field<&T::orderNo>("orderNo"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::market>("market"),
        json::field<&T::marketType>("marketType"),
        json::field<&T::priceType>("priceType"),
        json::field<&T::timeInForce>("timeInForce"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::orderPrice>("orderPrice"),
        json::field<&T::orgQty>("orgQty"),
        json::field<&T::filledQty>("filledQty"),
        json::field<&T::celQty>("celQty"),
        json::field<&T::canCancel>("canCancel"),
        json::field<&T::errCode>("errCode"),
        json::field<&T::errMsg>("errMsg"),
        json::field<&T::seqNo>("seqNo"),
        json::field<&T::isPreOrder>("isPreOrder"),
        json::field<&T::preOrderNo>("preOrderNo"),
        json::field<&T::avgPrice>("avgPrice"),
        json::field<&T::chgTime>("chgTime"),
        json::field<&T::chgDate>("chgDate"),
    };
    static constexpr json::RecordDesc desc{"OrderRecord", fields};
    return desc;
}

const json::RecordDesc& IntradayOrderRecordWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&IntradayOrderRecordWrapper::intradayOrders>("intradayOrders"),
    };
    static constexpr json::RecordDesc desc{"IntradayOrderRecordWrapper", fields};
    return desc;
}

const json::RecordDesc& HistoryOrderRecordWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&HistoryOrderRecordWrapper::historyOrders>("historyOrders"),
    };
    static constexpr json::RecordDesc desc{"HistoryOrderRecordWrapper", fields};
    return desc;
}

Result<OrderRecord, json::JsonError> read_order_record(json::Reader& r) {
    OrderRecord out;
    // The record starts from its defaults and is filled in place; on a failed read only the error
    // is returned, never the partly filled record.
    if (auto e = json::read_record_in(r, out); !e) return fail(std::move(e).error());
    return out;
}

Result<std::optional<std::vector<OrderRecord>>, json::JsonError> read_optional_order_record_list(
    json::Reader& r) {
    // One reader serves both keys: both wrappers hold the same
    // std::optional<std::vector<OrderRecord>>, so the intraday member's field stands in for
    // historyOrders too.
    return read_wrapper_value<IntradayOrderRecordWrapper, &IntradayOrderRecordWrapper::intradayOrders>(r);
}

std::vector<OrderRecord> take_orders(IntradayOrderRecordWrapper&& w) {
    return value_or_empty(std::move(w.intradayOrders));
}

std::vector<OrderRecord> take_orders(HistoryOrderRecordWrapper&& w) {
    return value_or_empty(std::move(w.historyOrders));
}

}  // namespace tellsar::models
