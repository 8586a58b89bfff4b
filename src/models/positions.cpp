/*
 * Builds the field tables of the positions answer and of the real-time quantity answer, from the
 * innermost detail row upward. PositionResponse nests accountSummary and a list of
 * PositionSummary; each summary nests a list of PositionDetail, and each of these element types
 * has its own table. The real-time wrapper holds a list of RealtimePositionQuantityOutput. Every
 * table is a function-local constexpr static, so it is built without run-time work and handed out
 * as the same reference on every call. take_realtime_position_quantities moves the wrapper's list
 * out, giving an empty vector when there is none.
 */
#include "models/positions.h"

#include <utility>

#include "models/wrapper.h"

namespace tellsar::models {

// Being constant-initialised, this table needs no initialisation on the first call, and the
// reference it returns never changes.
const json::RecordDesc& PositionDetail::json_desc() {
    using T = PositionDetail;
    // Keys equal the member names and follow the declaration order in positions.h. Because the key
    // text is given separately from the member pointer, renaming a member does not change the key
    // it is matched to, as long as this text stays the same.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::no>("no"),
        json::field<&T::tDate>("tDate"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::orderTypeName>("orderTypeName"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::delegateSequence>("delegateSequence"),
        json::field<&T::filledNo>("filledNo"),
        json::field<&T::filledQuantity>("filledQuantity"),
        json::field<&T::prevDayQuantity>("prevDayQuantity"),
        json::field<&T::filledPrice>("filledPrice"),
        json::field<&T::filledAmount>("filledAmount"),
        json::field<&T::currentPrice>("currentPrice"),
        json::field<&T::marketValue>("marketValue"),
        json::field<&T::marginAmount>("marginAmount"),
        json::field<&T::openMarginAmount>("openMarginAmount"),
        json::field<&T::shortCollateral>("shortCollateral"),
        json::field<&T::openShortCollateral>("openShortCollateral"),
        json::field<&T::guaranteeAmount>("guaranteeAmount"),
        json::field<&T::openGuaranteeAmount>("openGuaranteeAmount"),
        json::field<&T::securitiesLendingFee>("securitiesLendingFee"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::fee>("fee"),
        json::field<&T::tax>("tax"),
        json::field<&T::interest>("interest"),
        json::field<&T::cost>("cost"),
        json::field<&T::costBeforeDividend>("costBeforeDividend"),
        json::field<&T::changeType>("changeType"),
        json::field<&T::ownFundsAmount>("ownFundsAmount"),
        json::field<&T::portfolioType>("portfolioType"),
        json::field<&T::custId>("custId"),
        json::field<&T::name>("name"),
        json::field<&T::branchId>("branchId"),
        json::field<&T::otherCost>("otherCost"),
        json::field<&T::isAdjusted>("isAdjusted"),
        json::field<&T::securitiesIncomeTax>("securitiesIncomeTax"),
        json::field<&T::healthInsuranceFee>("healthInsuranceFee"),
        json::field<&T::unrealizedProfitLoss>("unrealizedProfitLoss"),
        json::field<&T::unrealizedProfitLossRate>("unrealizedProfitLossRate"),
        json::field<&T::referencePrice>("referencePrice"),
        json::field<&T::ioFlag>("ioFlag"),
        json::field<&T::ioName>("ioName"),
        json::field<&T::breakEvenPrice>("breakEvenPrice"),
        json::field<&T::dividendAmount>("dividendAmount"),
        json::field<&T::guaranteeDefaultAmount>("guaranteeDefaultAmount"),
    };
    static constexpr json::RecordDesc desc{"PositionDetail", fields};
    return desc;
}

// A holding's table, built the same way as the detail row's; the detail row's table must exist for
// the nested positionDetails entry below.
const json::RecordDesc& PositionSummary::json_desc() {
    using T = PositionSummary;
    // positionDetails is the last entry, a nested list of detail rows. The unrealised profit key
    // here is "unrealizedProfit", not the detail row's "unrealizedProfitLoss", so each table must
    // keep its own spelling, and the two fields cannot be merged under one key.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::branchId>("branchId"),
        json::field<&T::custId>("custId"),
        json::field<&T::no>("no"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::name>("name"),
        json::field<&T::symbolName>("symbolName"),
        json::field<&T::stockEvaluation>("stockEvaluation"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::orderTypeName>("orderTypeName"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::prevDayQuantity>("prevDayQuantity"),
        json::field<&T::currentQuantity>("currentQuantity"),
        json::field<&T::totalQuantity>("totalQuantity"),
        json::field<&T::totalBuyQuantity>("totalBuyQuantity"),
        json::field<&T::totalSellQuantity>("totalSellQuantity"),
        json::field<&T::cost>("cost"),
        json::field<&T::costBeforeDividend>("costBeforeDividend"),
        json::field<&T::averagePrice>("averagePrice"),
        json::field<&T::openMarginAmount>("openMarginAmount"),
        json::field<&T::guaranteeAmount>("guaranteeAmount"),
        json::field<&T::openGuaranteeAmount>("openGuaranteeAmount"),
        json::field<&T::shortCollateral>("shortCollateral"),
        json::field<&T::openShortCollateral>("openShortCollateral"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::ownFundsAmount>("ownFundsAmount"),
        json::field<&T::guaranteeDefaultAmount>("guaranteeDefaultAmount"),
        json::field<&T::currentPrice>("currentPrice"),
        json::field<&T::marketValue>("marketValue"),
        json::field<&T::unrealizedProfit>("unrealizedProfit"),
        json::field<&T::unrealizedProfitLossRate>("unrealizedProfitLossRate"),
        json::field<&T::fee>("fee"),
        json::field<&T::tax>("tax"),
        json::field<&T::interest>("interest"),
        json::field<&T::otherCost>("otherCost"),
        json::field<&T::unrealizedNetAmount>("unrealizedNetAmount"),
        json::field<&T::targetPrice>("targetPrice"),
        json::field<&T::portfolioType>("portfolioType"),
        json::field<&T::holdingPercent>("holdingPercent"),
        json::field<&T::securitiesIncomeTax>("securitiesIncomeTax"),
        json::field<&T::healthInsuranceFee>("healthInsuranceFee"),
        json::field<&T::referencePrice>("referencePrice"),
        json::field<&T::totalProfit>("totalProfit"),
        json::field<&T::realizedProfit>("realizedProfit"),
        json::field<&T::pledgeQuantity>("pledgeQuantity"),
        json::field<&T::amount>("amount"),
        json::field<&T::averageFilledPrice>("averageFilledPrice"),
        json::field<&T::breakEvenPrice>("breakEvenPrice"),
        json::field<&T::dividendAmount>("dividendAmount"),
        json::field<&T::positionDetails>("positionDetails"),
    };
    static constexpr json::RecordDesc desc{"PositionSummary", fields};
    return desc;
}

// The top-level positions answer: the account totals first, then the two nested parts.
const json::RecordDesc& PositionResponse::json_desc() {
    using T = PositionResponse;
    // The totals come first, then accountSummary, an AccountSummary from account_summary.h, and
    // positionSummaries last. The tax key here is "securitiesTransactionIncomeTax", while the
    // summary and detail rows use "securitiesIncomeTax".
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::no>("no"),
        json::field<&T::prevDayQuantity>("prevDayQuantity"),
        json::field<&T::currentQuantity>("currentQuantity"),
        json::field<&T::todayQuantity>("todayQuantity"),
        json::field<&T::todayBuyQuantity>("todayBuyQuantity"),
        json::field<&T::todaySellQuantity>("todaySellQuantity"),
        json::field<&T::cost>("cost"),
        json::field<&T::marketValue>("marketValue"),
        json::field<&T::unrealizedProfitLoss>("unrealizedProfitLoss"),
        json::field<&T::unrealizedProfitLossRate>("unrealizedProfitLossRate"),
        json::field<&T::securitiesTransactionIncomeTax>("securitiesTransactionIncomeTax"),
        json::field<&T::healthInsuranceFee>("healthInsuranceFee"),
        json::field<&T::fee>("fee"),
        json::field<&T::tax>("tax"),
        json::field<&T::openMarginAmount>("openMarginAmount"),
        json::field<&T::openGuaranteeAmount>("openGuaranteeAmount"),
        json::field<&T::openShortCollateral>("openShortCollateral"),
        json::field<&T::shortSellingFee>("shortSellingFee"),
        json::field<&T::ownFundsAmount>("ownFundsAmount"),
        json::field<&T::otherCost>("otherCost"),
        json::field<&T::interest>("interest"),
        json::field<&T::unrealizedNetAmount>("unrealizedNetAmount"),
        json::field<&T::totalProfitLoss>("totalProfitLoss"),
        json::field<&T::realizedProfitLoss>("realizedProfitLoss"),
        json::field<&T::dividendAmount>("dividendAmount"),
        json::field<&T::accountSummary>("accountSummary"),
        json::field<&T::positionSummaries>("positionSummaries"),
    };
    static constexpr json::RecordDesc desc{"PositionResponse", fields};
    return desc;
}

// One symbol's row of the real-time answer, with a flat table and nothing nested.
const json::RecordDesc& RealtimePositionQuantityOutput::json_desc() {
    using T = RealtimePositionQuantityOutput;
    // Every member is text, marketType included. The quantities come in four kinds (Depository,
    // Margin, ShortSelling, OddLot); after the common, margin, short-selling and odd-lot holding
    // fields there is a real-time value per kind, then today's buy and sell order counts, then
    // today's buy and sell executed counts.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::symbol>("symbol"),
        json::field<&T::marketType>("marketType"),
        json::field<&T::commonStockQuantity>("commonStockQuantity"),
        json::field<&T::marginStockQuantity>("marginStockQuantity"),
        json::field<&T::shortSellingQuantity>("shortSellingQuantity"),
        json::field<&T::oddLotQuantity>("oddLotQuantity"),
        json::field<&T::currentPrice>("currentPrice"),
        json::field<&T::marketValue>("marketValue"),
        json::field<&T::realTimeDepositoryQuantity>("realTimeDepositoryQuantity"),
        json::field<&T::realTimeMarginQuantity>("realTimeMarginQuantity"),
        json::field<&T::realTimeShortSellingQuantity>("realTimeShortSellingQuantity"),
        json::field<&T::realTimeOddLotQuantity>("realTimeOddLotQuantity"),
        json::field<&T::todayDepositoryBuyOrderQuantity>("todayDepositoryBuyOrderQuantity"),
        json::field<&T::todayMarginBuyOrderQuantity>("todayMarginBuyOrderQuantity"),
        json::field<&T::todayShortSellingBuyOrderQuantity>("todayShortSellingBuyOrderQuantity"),
        json::field<&T::todayOddLotBuyOrderQuantity>("todayOddLotBuyOrderQuantity"),
        json::field<&T::todayDepositorySellOrderQuantity>("todayDepositorySellOrderQuantity"),
        json::field<&T::todayMarginSellOrderQuantity>("todayMarginSellOrderQuantity"),
        json::field<&T::todayShortSellingSellOrderQuantity>("todayShortSellingSellOrderQuantity"),
        json::field<&T::todayOddLotSellOrderQuantity>("todayOddLotSellOrderQuantity"),
        json::field<&T::todayDepositoryBuyExecutedQuantity>("todayDepositoryBuyExecutedQuantity"),
        json::field<&T::todayMarginBuyExecutedQuantity>("todayMarginBuyExecutedQuantity"),
        json::field<&T::todayShortSellingBuyExecutedQuantity>("todayShortSellingBuyExecutedQuantity"),
        json::field<&T::todayOddLotBuyExecutedQuantity>("todayOddLotBuyExecutedQuantity"),
        json::field<&T::todayDepositorySellExecutedQuantity>("todayDepositorySellExecutedQuantity"),
        json::field<&T::todayMarginSellExecutedQuantity>("todayMarginSellExecutedQuantity"),
        json::field<&T::todayShortSellingSellExecutedQuantity>("todayShortSellingSellExecutedQuantity"),
        json::field<&T::todayOddLotSellExecutedQuantity>("todayOddLotSellExecutedQuantity"),
    };
    static constexpr json::RecordDesc desc{"RealtimePositionQuantityOutput", fields};
    return desc;
}

// The real-time wrapper has a single entry, the list under its lower-case-t key.
const json::RecordDesc& RealtimePositionQuantityWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&RealtimePositionQuantityWrapper::realtimePositionQuantities>("realtimePositionQuantities"),
    };
    static constexpr json::RecordDesc desc{"RealtimePositionQuantityWrapper", fields};
    return desc;
}

// Callers get the same empty vector whether the answer had an empty array or no list at all, so
// the two cannot be told apart after this call.
std::vector<RealtimePositionQuantityOutput> take_realtime_position_quantities(
    RealtimePositionQuantityWrapper&& w) {
    return value_or_empty(std::move(w.realtimePositionQuantities));
}

}  // namespace tellsar::models
