// The positions answer (account totals, account summary, holdings and their
// detail rows) and today's real-time position quantities per symbol.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "models/account_summary.h"
#include "models/enums.h"
#include "models/order_responses.h"

namespace tellsar::models {

// Every value but the side is the broker's text, passed on unparsed.
struct PositionDetail {
    // Like every member here, the row number is optional, so a caller must handle both its absence
    // and text it cannot parse.
    std::optional<std::string> no;
    std::optional<std::string> tDate;
    // orderType is free text here, unlike OrderRecord's OrderType enum; orderTypeName beside it is
    // text too.
    std::optional<std::string> orderType;
    std::optional<std::string> orderTypeName;
    // The only typed member: the side is read as a BSAction rather than kept as text.
    std::optional<BSAction> buySell;
    std::optional<std::string> delegateSequence;
    std::optional<std::string> filledNo;
    // Quantities, prices and amounts from here on are strings, so arithmetic on them needs a parse
    // first; keep them as text when only passing them on.
    std::optional<std::string> filledQuantity;
    std::optional<std::string> prevDayQuantity;
    std::optional<std::string> filledPrice;
    std::optional<std::string> filledAmount;
    std::optional<std::string> currentPrice;
    std::optional<std::string> marketValue;
    std::optional<std::string> marginAmount;
    std::optional<std::string> openMarginAmount;
    std::optional<std::string> shortCollateral;
    std::optional<std::string> openShortCollateral;
    std::optional<std::string> guaranteeAmount;
    std::optional<std::string> openGuaranteeAmount;
    std::optional<std::string> securitiesLendingFee;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> fee;
    std::optional<std::string> tax;
    std::optional<std::string> interest;
    std::optional<std::string> cost;
    std::optional<std::string> costBeforeDividend;
    std::optional<std::string> changeType;
    std::optional<std::string> ownFundsAmount;
    std::optional<std::string> portfolioType;
    std::optional<std::string> custId;
    std::optional<std::string> name;
    std::optional<std::string> branchId;
    std::optional<std::string> otherCost;
    // isAdjusted is text, not bool, unlike OrderRecord's isPreOrder.
    std::optional<std::string> isAdjusted;
    // The detail and summary rows call this securitiesIncomeTax, while PositionResponse's totals
    // call it securitiesTransactionIncomeTax.
    std::optional<std::string> securitiesIncomeTax;
    std::optional<std::string> healthInsuranceFee;
    // Named unrealizedProfitLoss here but unrealizedProfit in PositionSummary; each record keeps
    // the broker's key for itself.
    std::optional<std::string> unrealizedProfitLoss;
    std::optional<std::string> unrealizedProfitLossRate;
    std::optional<std::string> referencePrice;
    std::optional<std::string> ioFlag;
    std::optional<std::string> ioName;
    std::optional<std::string> breakEvenPrice;
    std::optional<std::string> dividendAmount;
    std::optional<std::string> guaranteeDefaultAmount;
    // Its table in positions.cpp lists every member above, in this order; a member added here
    // without an entry there is left out by the table-driven readers.
    static const json::RecordDesc& json_desc();
};

// One holding of the account.
struct PositionSummary {
    // A holding begins with branchId and custId, which a detail row carries near its end.
    std::optional<std::string> branchId;
    std::optional<std::string> custId;
    std::optional<std::string> no;
    std::optional<std::string> symbol;
    // name and symbolName are separate members, both kept as received.
    std::optional<std::string> name;
    std::optional<std::string> symbolName;
    std::optional<std::string> stockEvaluation;
    // Text, like the detail row's orderType, not an OrderType.
    std::optional<std::string> orderType;
    std::optional<std::string> orderTypeName;
    // The side, again the only enum-typed member of the record.
    std::optional<BSAction> buySell;
    std::optional<std::string> prevDayQuantity;
    std::optional<std::string> currentQuantity;
    std::optional<std::string> totalQuantity;
    std::optional<std::string> totalBuyQuantity;
    std::optional<std::string> totalSellQuantity;
    std::optional<std::string> cost;
    std::optional<std::string> costBeforeDividend;
    std::optional<std::string> averagePrice;
    std::optional<std::string> openMarginAmount;
    std::optional<std::string> guaranteeAmount;
    std::optional<std::string> openGuaranteeAmount;
    std::optional<std::string> shortCollateral;
    std::optional<std::string> openShortCollateral;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> ownFundsAmount;
    std::optional<std::string> guaranteeDefaultAmount;
    std::optional<std::string> currentPrice;
    std::optional<std::string> marketValue;
    // The key is unrealizedProfit, where the detail row uses unrealizedProfitLoss.
    std::optional<std::string> unrealizedProfit;
    std::optional<std::string> unrealizedProfitLossRate;
    std::optional<std::string> fee;
    std::optional<std::string> tax;
    std::optional<std::string> interest;
    std::optional<std::string> otherCost;
    std::optional<std::string> unrealizedNetAmount;
    std::optional<std::string> targetPrice;
    std::optional<std::string> portfolioType;
    std::optional<std::string> holdingPercent;
    std::optional<std::string> securitiesIncomeTax;
    std::optional<std::string> healthInsuranceFee;
    std::optional<std::string> referencePrice;
    std::optional<std::string> totalProfit;
    std::optional<std::string> realizedProfit;
    std::optional<std::string> pledgeQuantity;
    std::optional<std::string> amount;
    std::optional<std::string> averageFilledPrice;
    std::optional<std::string> breakEvenPrice;
    std::optional<std::string> dividendAmount;
    // The holding's detail rows, each read with PositionDetail's table. The list stays optional,
    // so an absent list remains distinct from an empty one, unlike the real-time list taken
    // through take_realtime_position_quantities.
    std::optional<std::vector<PositionDetail>> positionDetails;
    // The entries in positions.cpp follow this declaration order, with positionDetails last.
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Accounting/Positions.
struct PositionResponse {
    // The account totals are text, like the rows beneath them.
    std::optional<std::string> no;
    std::optional<std::string> prevDayQuantity;
    std::optional<std::string> currentQuantity;
    std::optional<std::string> todayQuantity;
    std::optional<std::string> todayBuyQuantity;
    std::optional<std::string> todaySellQuantity;
    std::optional<std::string> cost;
    std::optional<std::string> marketValue;
    std::optional<std::string> unrealizedProfitLoss;
    std::optional<std::string> unrealizedProfitLossRate;
    std::optional<std::string> securitiesTransactionIncomeTax;
    std::optional<std::string> healthInsuranceFee;
    std::optional<std::string> fee;
    std::optional<std::string> tax;
    std::optional<std::string> openMarginAmount;
    std::optional<std::string> openGuaranteeAmount;
    std::optional<std::string> openShortCollateral;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> ownFundsAmount;
    std::optional<std::string> otherCost;
    std::optional<std::string> interest;
    std::optional<std::string> unrealizedNetAmount;
    std::optional<std::string> totalProfitLoss;
    std::optional<std::string> realizedProfitLoss;
    std::optional<std::string> dividendAmount;
    // The account summary type comes from account_summary.h and is nested inside this answer.
    std::optional<AccountSummary> accountSummary;
    // One PositionSummary per holding, each with its own optional detail rows.
    std::optional<std::vector<PositionSummary>> positionSummaries;
    static const json::RecordDesc& json_desc();
};

// One symbol's quantities; marketType is the broker's text, not a MarketType.
struct RealtimePositionQuantityOutput {
    std::optional<std::string> symbol;
    std::optional<std::string> marketType;
    // Holding quantities by kind: common stock, margin, short selling and odd lot. The realTime
    // and today groups below repeat the same four kinds.
    std::optional<std::string> commonStockQuantity;
    std::optional<std::string> marginStockQuantity;
    std::optional<std::string> shortSellingQuantity;
    std::optional<std::string> oddLotQuantity;
    std::optional<std::string> currentPrice;
    std::optional<std::string> marketValue;
    std::optional<std::string> realTimeDepositoryQuantity;
    std::optional<std::string> realTimeMarginQuantity;
    std::optional<std::string> realTimeShortSellingQuantity;
    std::optional<std::string> realTimeOddLotQuantity;
    // Today's order quantities, buy then sell, each across the four kinds; the executed quantities
    // that follow use the same layout.
    std::optional<std::string> todayDepositoryBuyOrderQuantity;
    std::optional<std::string> todayMarginBuyOrderQuantity;
    std::optional<std::string> todayShortSellingBuyOrderQuantity;
    std::optional<std::string> todayOddLotBuyOrderQuantity;
    std::optional<std::string> todayDepositorySellOrderQuantity;
    std::optional<std::string> todayMarginSellOrderQuantity;
    std::optional<std::string> todayShortSellingSellOrderQuantity;
    std::optional<std::string> todayOddLotSellOrderQuantity;
    std::optional<std::string> todayDepositoryBuyExecutedQuantity;
    std::optional<std::string> todayMarginBuyExecutedQuantity;
    std::optional<std::string> todayShortSellingBuyExecutedQuantity;
    std::optional<std::string> todayOddLotBuyExecutedQuantity;
    std::optional<std::string> todayDepositorySellExecutedQuantity;
    std::optional<std::string> todayMarginSellExecutedQuantity;
    std::optional<std::string> todayShortSellingSellExecutedQuantity;
    std::optional<std::string> todayOddLotSellExecutedQuantity;
    // The table in positions.cpp lists these members in this declaration order.
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Stock/RealtimePositionQuantities ("realtime" with a
// lower-case t here, unlike the record's realTime* fields).
struct RealtimePositionQuantityWrapper {
    // Optional; take_realtime_position_quantities gives an empty vector when it holds none, so
    // callers see no difference between an absent list and an empty one.
    std::optional<std::vector<RealtimePositionQuantityOutput>> realtimePositionQuantities;
    static const json::RecordDesc& json_desc();
};

// The position answers are read by the rule of the stock answers.
inline constexpr json::Positions kPositionAnswerPositions = kStockAnswerPositions;

// Whole answer bodies; failures read "Failed to read JSON: " + the reader's text.

// The wrapper's list, or an empty one when it holds none.
std::vector<RealtimePositionQuantityOutput> take_realtime_position_quantities(
    RealtimePositionQuantityWrapper&& w);

}  // namespace tellsar::models
