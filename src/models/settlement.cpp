/*
 * Descriptor tables for the settlement, payment and per-kind settlement summary answers. Each
 * json_desc maps every listed member to a key with the same name, and the table order sets the
 * property order of the JavaScript objects. Each table and its RecordDesc are function-local
 * constexpr statics, so the returned references last for the whole program. The response table
 * pairs an account summary with the settlements list.
 */
#include "models/settlement.h"

namespace tellsar::models {

// sDate and tDate are separate keys; swapping their strings would swap the two dates in JavaScript
// without any error.
const json::RecordDesc& SettlementDailySummary::json_desc() {
    using T = SettlementDailySummary;
    // Each entry names its member through &T::, so a key for a member the struct lacks fails to
    // compile instead of being silently dropped.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::branchId>("branchId"),
        json::field<&T::custId>("custId"),
        json::field<&T::sDate>("sDate"),
        json::field<&T::tDate>("tDate"),
        json::field<&T::netAmount>("netAmount"),
    };
    static constexpr json::RecordDesc desc{"SettlementDailySummary", fields};
    return desc;
}

// Two entries; the key order puts accountSummary before settlements in the output object.
const json::RecordDesc& SettlementResponse::json_desc() {
    using T = SettlementResponse;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::accountSummary>("accountSummary"),
        json::field<&T::settlements>("settlements"),
    };
    static constexpr json::RecordDesc desc{"SettlementResponse", fields};
    return desc;
}

// This table and SettlementDailySummary's both have a netAmount key. Each table holds its own
// entry, so renaming one key leaves the other unchanged.
const json::RecordDesc& SettlementSummary::json_desc() {
    using T = SettlementSummary;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::buyAmount>("buyAmount"),
        json::field<&T::sellAmount>("sellAmount"),
        json::field<&T::fee>("fee"),
        json::field<&T::tax>("tax"),
        json::field<&T::netAmount>("netAmount"),
    };
    static constexpr json::RecordDesc desc{"SettlementSummary", fields};
    return desc;
}

// Fourteen entries, the longest table here, and still far below the 64-field limit in
// record_list_js.cpp.
const json::RecordDesc& SettlementMarginSummary::json_desc() {
    using T = SettlementMarginSummary;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::marginQuantity>("marginQuantity"),
        json::field<&T::marginQuantityLeft>("marginQuantityLeft"),
        json::field<&T::openShortCollateral>("openShortCollateral"),
        json::field<&T::openShortCollateralBuy>("openShortCollateralBuy"),
        json::field<&T::openShortCollateralSell>("openShortCollateralSell"),
        json::field<&T::marginAmount>("marginAmount"),
        json::field<&T::marginAmountBuy>("marginAmountBuy"),
        json::field<&T::marginAmountSell>("marginAmountSell"),
        json::field<&T::marginNetAmountBuy>("marginNetAmountBuy"),
        json::field<&T::marginNetAmountSell>("marginNetAmountSell"),
        json::field<&T::interest>("interest"),
        json::field<&T::fee>("fee"),
        json::field<&T::tax>("tax"),
        json::field<&T::netAmount>("netAmount"),
    };
    static constexpr json::RecordDesc desc{"SettlementMarginSummary", fields};
    return desc;
}

// Thirteen entries. Unlike the margin table it has no fee or tax entries, and shortSellingFee
// comes just before interest and netAmount.
const json::RecordDesc& SettlementShortSummary::json_desc() {
    using T = SettlementShortSummary;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::shortQuantity>("shortQuantity"),
        json::field<&T::shortQuantityLeft>("shortQuantityLeft"),
        json::field<&T::guaranteeAmount>("guaranteeAmount"),
        json::field<&T::guaranteeAmountBuy>("guaranteeAmountBuy"),
        json::field<&T::guaranteeAmountSell>("guaranteeAmountSell"),
        json::field<&T::shortCollateral>("shortCollateral"),
        json::field<&T::shortCollateralBuy>("shortCollateralBuy"),
        json::field<&T::shortCollateralSell>("shortCollateralSell"),
        json::field<&T::shortNetAmountBuy>("shortNetAmountBuy"),
        json::field<&T::shortNetAmountSell>("shortNetAmountSell"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::interest>("interest"),
        json::field<&T::netAmount>("netAmount"),
    };
    static constexpr json::RecordDesc desc{"SettlementShortSummary", fields};
    return desc;
}

// Six entries: the two dates and netAmount, followed by the overall, credit and debit settle sums.
const json::RecordDesc& PaymentResponse::json_desc() {
    using T = PaymentResponse;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::sDate>("sDate"),
        json::field<&T::tDate>("tDate"),
        json::field<&T::netAmount>("netAmount"),
        json::field<&T::settleSum>("settleSum"),
        json::field<&T::settleCreditSum>("settleCreditSum"),
        json::field<&T::settleDebitSum>("settleDebitSum"),
    };
    static constexpr json::RecordDesc desc{"PaymentResponse", fields};
    return desc;
}

}  // namespace tellsar::models
