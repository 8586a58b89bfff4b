/*
 * Describes how the three statement records map to JSON keys: each json_desc builds a constant
 * table once, pairing a member pointer with its key, and returns a reference to it.
 * StatementResponse's table holds the account summary, the bill summary and the list of fills as
 * nested entries, so one description covers the whole answer body. Readers such as read_field_into
 * take their entries from these tables, so a member with no entry has no key to be read from.
 */
#include "models/statement.h"

namespace tellsar::models {

const json::RecordDesc& BillSummary::json_desc() {
    using T = BillSummary;
    // The marginFee entry is the only one here with two names, the key read from the broker's JSON
    // and a separate outward name; every other entry uses one name for both.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::commonStockBuyAmount>("commonStockBuyAmount"),
        json::field<&T::commonStockSellAmount>("commonStockSellAmount"),
        json::field<&T::commonStockFee>("commonStockFee"),
        json::field<&T::commonStockTax>("commonStockTax"),
        json::field<&T::commonStockStInTax>("commonStockStInTax"),
        json::field<&T::commonStockNetAmount>("commonStockNetAmount"),
        json::field<&T::ownFundsAmount>("ownFundsAmount"),
        json::field<&T::marginAmount>("marginAmount"),
        json::field<&T::marginFee>("maraginFee", "marginFee"),
        json::field<&T::marginInterest>("marginInterest"),
        json::field<&T::marginTax>("marginTax"),
        json::field<&T::marginSecuritiesIncomeTax>("marginSecuritiesIncomeTax"),
        json::field<&T::marginNetAmount>("marginNetAmount"),
        json::field<&T::guaranteeAmount>("guaranteeAmount"),
        json::field<&T::shortCollateral>("shortCollateral"),
        json::field<&T::shortFee>("shortFee"),
        json::field<&T::shortInterest>("shortInterest"),
        json::field<&T::shortHealthInsuranceFee>("shortHealthInsuranceFee"),
        json::field<&T::shortNetAmount>("shortNetAmount"),
        json::field<&T::profitLoss>("profitLoss"),
        json::field<&T::buyQuantity>("buyQuantity"),
        json::field<&T::sellQuantity>("sellQuantity"),
        json::field<&T::netAmount>("netAmount"),
        json::field<&T::securitiesLendingDifferentialFee>("securitiesLendingDifferentialFee"),
    };
    // Both the table and desc are function-local constexpr statics, so the returned reference
    // stays valid for the whole run and each call gives the same object; a non-static table would
    // be gone on return.
    static constexpr json::RecordDesc desc{"BillSummary", fields};
    return desc;
}

// One entry per member, in the struct's member order; every value, isDayTrade included, is read as
// text, and no entry takes a custom reader as the alert prices do.
const json::RecordDesc& StatementFilledProfile::json_desc() {
    using T = StatementFilledProfile;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::branchId>("branchId"),
        json::field<&T::custId>("custId"),
        json::field<&T::name>("name"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::symbolName>("symbolName"),
        json::field<&T::filledDate>("filledDate"),
        json::field<&T::orderNo>("orderNo"),
        json::field<&T::filledNo>("filledNo"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::orderTypeName>("orderTypeName"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::buySellName>("buySellName"),
        json::field<&T::marketType>("marketType"),
        json::field<&T::filledPrice>("filledPrice"),
        json::field<&T::filledQty>("filledQty"),
        json::field<&T::filledAmount>("filledAmount"),
        json::field<&T::tax>("tax"),
        json::field<&T::fee>("fee"),
        json::field<&T::interest>("interest"),
        json::field<&T::reverseInterest>("reverseInterest"),
        json::field<&T::marginAmount>("marginAmount"),
        json::field<&T::shortAmount>("shortAmount"),
        json::field<&T::shortCollateral>("shortCollateral"),
        json::field<&T::guaranteeAmount>("guaranteeAmount"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::income>("income"),
        json::field<&T::cost>("cost"),
        json::field<&T::securitiesLendingFee>("securitiesLendingFee"),
        json::field<&T::netAmount>("netAmount"),
        json::field<&T::ownFundsAmount>("ownFundsAmount"),
        json::field<&T::profitLoss>("profitLoss"),
        json::field<&T::securitiesTransactionIncomeTax>("securitiesTransactionIncomeTax"),
        json::field<&T::healthInsuranceFee>("healthInsuranceFee"),
        json::field<&T::isDayTrade>("isDayTrade"),
        json::field<&T::securitiesLendingDifferentialFee>("securitiesLendingDifferentialFee"),
    };
    static constexpr json::RecordDesc desc{"StatementFilledProfile", fields};
    return desc;
}

// The first seventeen entries are text totals; the last three hold an AccountSummary, a
// BillSummary and a list of StatementFilledProfile rather than text. A member added to the struct
// needs an entry here too, or it is never filled from the body.
const json::RecordDesc& StatementResponse::json_desc() {
    using T = StatementResponse;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::income>("income"),
        json::field<&T::cost>("cost"),
        json::field<&T::netAmount>("netAmount"),
        json::field<&T::fee>("fee"),
        json::field<&T::tax>("tax"),
        json::field<&T::marginShortDayTradingProfitLoss>("marginShortDayTradingProfitLoss"),
        json::field<&T::commonStockDayTradingProfitLoss>("commonStockDayTradingProfitLoss"),
        json::field<&T::securitiesIncomeTax>("securitiesIncomeTax"),
        json::field<&T::healthInsuranceFee>("healthInsuranceFee"),
        json::field<&T::filledQuantity>("filledQuantity"),
        json::field<&T::interest>("interest"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::filledAmount>("filledAmount"),
        json::field<&T::paymentGrossTotal>("paymentGrossTotal"),
        json::field<&T::profitLoss>("profitLoss"),
        json::field<&T::creditDebitNetAmount>("creditDebitNetAmount"),
        json::field<&T::securitiesLendingDifferentialFee>("securitiesLendingDifferentialFee"),
        json::field<&T::accountSummary>("accountSummary"),
        json::field<&T::billSummary>("billSummary"),
        json::field<&T::filledRecords>("filledRecords"),
    };
    // The name given with the table is the type's name, not a JSON key.
    static constexpr json::RecordDesc desc{"StatementResponse", fields};
    return desc;
}

}  // namespace tellsar::models
