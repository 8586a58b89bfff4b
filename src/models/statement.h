// The statement of a period: its totals, the account and bill summaries and
// one row per fill. Every value stays the text the broker sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/record.h"
#include "models/account_summary.h"

namespace tellsar::models {

// The broker spells the margin fee's key "maraginFee"; JavaScript sees `marginFee`.
struct BillSummary {
    std::optional<std::string> commonStockBuyAmount;
    std::optional<std::string> commonStockSellAmount;
    std::optional<std::string> commonStockFee;
    std::optional<std::string> commonStockTax;
    std::optional<std::string> commonStockStInTax;
    std::optional<std::string> commonStockNetAmount;
    std::optional<std::string> ownFundsAmount;
    std::optional<std::string> marginAmount;
    std::optional<std::string> marginFee;
    std::optional<std::string> marginInterest;
    std::optional<std::string> marginTax;
    std::optional<std::string> marginSecuritiesIncomeTax;
    std::optional<std::string> marginNetAmount;
    std::optional<std::string> guaranteeAmount;
    std::optional<std::string> shortCollateral;
    std::optional<std::string> shortFee;
    std::optional<std::string> shortInterest;
    std::optional<std::string> shortHealthInsuranceFee;
    std::optional<std::string> shortNetAmount;
    std::optional<std::string> profitLoss;
    std::optional<std::string> buyQuantity;
    std::optional<std::string> sellQuantity;
    std::optional<std::string> netAmount;
    std::optional<std::string> securitiesLendingDifferentialFee;
    static const json::RecordDesc& json_desc();
};

// One fill of the statement. buySell, marketType, orderType and the rest are
// plain text here, not the order enums.
struct StatementFilledProfile {
    std::optional<std::string> branchId;
    std::optional<std::string> custId;
    std::optional<std::string> name;
    std::optional<std::string> symbol;
    std::optional<std::string> symbolName;
    std::optional<std::string> filledDate;
    std::optional<std::string> orderNo;
    std::optional<std::string> filledNo;
    std::optional<std::string> orderType;
    std::optional<std::string> orderTypeName;
    std::optional<std::string> buySell;
    std::optional<std::string> buySellName;
    std::optional<std::string> marketType;
    std::optional<std::string> filledPrice;
    std::optional<std::string> filledQty;
    std::optional<std::string> filledAmount;
    std::optional<std::string> tax;
    std::optional<std::string> fee;
    std::optional<std::string> interest;
    std::optional<std::string> reverseInterest;
    std::optional<std::string> marginAmount;
    std::optional<std::string> shortAmount;
    std::optional<std::string> shortCollateral;
    std::optional<std::string> guaranteeAmount;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> income;
    std::optional<std::string> cost;
    std::optional<std::string> securitiesLendingFee;
    std::optional<std::string> netAmount;
    std::optional<std::string> ownFundsAmount;
    std::optional<std::string> profitLoss;
    std::optional<std::string> securitiesTransactionIncomeTax;
    std::optional<std::string> healthInsuranceFee;
    std::optional<std::string> isDayTrade;
    std::optional<std::string> securitiesLendingDifferentialFee;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Accounting/Statement.
struct StatementResponse {
    std::optional<std::string> income;
    std::optional<std::string> cost;
    std::optional<std::string> netAmount;
    std::optional<std::string> fee;
    std::optional<std::string> tax;
    std::optional<std::string> marginShortDayTradingProfitLoss;
    std::optional<std::string> commonStockDayTradingProfitLoss;
    std::optional<std::string> securitiesIncomeTax;
    std::optional<std::string> healthInsuranceFee;
    std::optional<std::string> filledQuantity;
    std::optional<std::string> interest;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> filledAmount;
    std::optional<std::string> paymentGrossTotal;
    std::optional<std::string> profitLoss;
    std::optional<std::string> creditDebitNetAmount;
    std::optional<std::string> securitiesLendingDifferentialFee;
    std::optional<AccountSummary> accountSummary;
    std::optional<BillSummary> billSummary;
    std::optional<std::vector<StatementFilledProfile>> filledRecords;
    static const json::RecordDesc& json_desc();
};

// The whole body, read as a stream (a byte looked at counts in a position);
// failures read "Failed to read JSON: " + the reader's text.

}  // namespace tellsar::models
