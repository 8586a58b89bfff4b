/*
 * Descriptor tables for the three realized profit-and-loss records. Each json_desc maps every
 * member, in declaration order, to a key with the same name, which the JavaScript writers use as
 * the property name. Each table and its RecordDesc are function-local constexpr statics, so
 * nothing is built at run time and the returned reference stays valid for the whole program. The
 * response holds a list of summaries, and each summary holds up to two details, so together the
 * tables describe a three-level shape. Output key order follows these tables, so reordering
 * entries reorders the objects' properties.
 */
#include "models/profit_loss.h"

namespace tellsar::models {

// Forty entries, all text and none nested, so this table on its own would pass the flat check in
// record_list_js.cpp.
const json::RecordDesc& RealizedProfitLossDetail::json_desc() {
    using T = RealizedProfitLossDetail;
    // Must stay static because desc refers to this array; a non-static array would leave the
    // returned reference dangling after return.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::no>("no"),
        json::field<&T::tDate>("tDate"),
        json::field<&T::orderNo>("orderNo"),
        json::field<&T::filledNo>("filledNo"),
        json::field<&T::closedQuantity>("closedQuantity"),
        json::field<&T::filledPrice>("filledPrice"),
        json::field<&T::closedMarginAmount>("closedMarginAmount"),
        json::field<&T::closedShortCollateral>("closedShortCollateral"),
        json::field<&T::closedGuaranteeAmount>("closedGuaranteeAmount"),
        json::field<&T::fee>("fee"),
        json::field<&T::interest>("interest"),
        json::field<&T::tax>("tax"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::cost>("cost"),
        json::field<&T::costBeforeDividend>("costBeforeDividend"),
        json::field<&T::income>("income"),
        json::field<&T::profitLoss>("profitLoss"),
        json::field<&T::profitLossRate>("profitLossRate"),
        json::field<&T::otherCost>("otherCost"),
        json::field<&T::closedType>("closedType"),
        json::field<&T::securitiesTransactionTax>("securitiesTransactionTax"),
        json::field<&T::healthInsurancePremium>("healthInsurancePremium"),
        json::field<&T::orderTypeName2>("orderTypeName2"),
        json::field<&T::dividendAmount>("dividendAmount"),
        json::field<&T::securitiesLendingDifferentialFee>("securitiesLendingDifferentialFee"),
        json::field<&T::filledQuantity>("filledQuantity"),
        json::field<&T::filledAmount>("filledAmount"),
        json::field<&T::netAmount>("netAmount"),
        json::field<&T::marginAmount>("marginAmount"),
        json::field<&T::guaranteeAmount>("guaranteeAmount"),
        json::field<&T::shortCollateral>("shortCollateral"),
        json::field<&T::securitiesLendingFee>("securitiesLendingFee"),
        json::field<&T::adjustmentDate>("adjustmentDate"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::orderTypeName>("orderTypeName"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::changeType>("changeType"),
        json::field<&T::isAdjusted>("isAdjusted"),
        json::field<&T::ioFlag>("ioFlag"),
        json::field<&T::ioName>("ioName"),
    };
    // The first argument is the record's name. The table length comes from the unsized array, so
    // adding an entry needs no count updated anywhere.
    static constexpr json::RecordDesc desc{"RealizedProfitLossDetail", fields};
    return desc;
}

// Thirty-two entries. buyDetail and sellDetail are nested records, so any list of summaries goes
// through the generic writer instead of the flat fast path.
const json::RecordDesc& RealizedProfitLossSummary::json_desc() {
    using T = RealizedProfitLossSummary;
    // Here buySell is the BSAction member, so the JS writers write its variant name, unlike the
    // detail table's plain-text buySell.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::no>("no"),
        json::field<&T::tDate>("tDate"),
        json::field<&T::filledNo>("filledNo"),
        json::field<&T::closedQuantity>("closedQuantity"),
        json::field<&T::filledPrice>("filledPrice"),
        json::field<&T::closedMarginAmount>("closedMarginAmount"),
        json::field<&T::closedShortCollateral>("closedShortCollateral"),
        json::field<&T::closedGuaranteeAmount>("closedGuaranteeAmount"),
        json::field<&T::interest>("interest"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::cost>("cost"),
        json::field<&T::costBeforeDividend>("costBeforeDividend"),
        json::field<&T::income>("income"),
        json::field<&T::profitLoss>("profitLoss"),
        json::field<&T::profitLossRate>("profitLossRate"),
        json::field<&T::otherCost>("otherCost"),
        json::field<&T::closedType>("closedType"),
        json::field<&T::orderTypeName2>("orderTypeName2"),
        json::field<&T::dividendAmount>("dividendAmount"),
        json::field<&T::securitiesLendingDifferentialFee>("securitiesLendingDifferentialFee"),
        json::field<&T::branchId>("branchId"),
        json::field<&T::custId>("custId"),
        json::field<&T::name>("name"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::orderTypeName>("orderTypeName"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::symbolName>("symbolName"),
        json::field<&T::targetPrice>("targetPrice"),
        json::field<&T::portfolioType>("portfolioType"),
        json::field<&T::buyDetail>("buyDetail"),
        json::field<&T::sellDetail>("sellDetail"),
    };
    static constexpr json::RecordDesc desc{"RealizedProfitLossSummary", fields};
    return desc;
}

// Fourteen entries with the summary list last, so in each object the totals come before
// profitLossSummary.
const json::RecordDesc& RealizedProfitLossResponse::json_desc() {
    using T = RealizedProfitLossResponse;
    // A key string that differed from its member name would rename only the outward property; here
    // every key equals its member name.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::no>("no"),
        json::field<&T::cost>("cost"),
        json::field<&T::income>("income"),
        json::field<&T::profitLoss>("profitLoss"),
        json::field<&T::profitLossRate>("profitLossRate"),
        json::field<&T::accumulatedCost>("accumulatedCost"),
        json::field<&T::accumulatedProfitLoss>("accumulatedProfitLoss"),
        json::field<&T::accumulatedProfitLossRate>("accumulatedProfitLossRate"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::interest>("interest"),
        json::field<&T::closedMarginAmount>("closedMarginAmount"),
        json::field<&T::dividendAmount>("dividendAmount"),
        json::field<&T::securitiesLendingDifferentialFee>("securitiesLendingDifferentialFee"),
        json::field<&T::profitLossSummary>("profitLossSummary"),
    };
    static constexpr json::RecordDesc desc{"RealizedProfitLossResponse", fields};
    return desc;
}

}  // namespace tellsar::models
