// Settlements: the settlement days of a period, and today's settlement with
// its cash, margin and short-selling totals. Every value stays the text the
// broker sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/record.h"
#include "models/account_summary.h"

namespace tellsar::models {

// One settlement day.
struct SettlementDailySummary {
    std::optional<std::string> branchId;
    std::optional<std::string> custId;
    std::optional<std::string> sDate;
    std::optional<std::string> tDate;
    std::optional<std::string> netAmount;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Accounting/Settlement.
struct SettlementResponse {
    std::optional<AccountSummary> accountSummary;
    std::optional<std::vector<SettlementDailySummary>> settlements;
    static const json::RecordDesc& json_desc();
};

// The cash totals of today's settlement ("settleSum").
struct SettlementSummary {
    std::optional<std::string> buyAmount;
    std::optional<std::string> sellAmount;
    std::optional<std::string> fee;
    std::optional<std::string> tax;
    std::optional<std::string> netAmount;
    static const json::RecordDesc& json_desc();
};

// The margin totals, under "settleCreditSum".
struct SettlementMarginSummary {
    std::optional<std::string> marginQuantity;
    std::optional<std::string> marginQuantityLeft;
    std::optional<std::string> openShortCollateral;
    std::optional<std::string> openShortCollateralBuy;
    std::optional<std::string> openShortCollateralSell;
    std::optional<std::string> marginAmount;
    std::optional<std::string> marginAmountBuy;
    std::optional<std::string> marginAmountSell;
    std::optional<std::string> marginNetAmountBuy;
    std::optional<std::string> marginNetAmountSell;
    std::optional<std::string> interest;
    std::optional<std::string> fee;
    std::optional<std::string> tax;
    std::optional<std::string> netAmount;
    static const json::RecordDesc& json_desc();
};

// The short-selling totals, under "settleDebitSum".
struct SettlementShortSummary {
    std::optional<std::string> shortQuantity;
    std::optional<std::string> shortQuantityLeft;
    std::optional<std::string> guaranteeAmount;
    std::optional<std::string> guaranteeAmountBuy;
    std::optional<std::string> guaranteeAmountSell;
    std::optional<std::string> shortCollateral;
    std::optional<std::string> shortCollateralBuy;
    std::optional<std::string> shortCollateralSell;
    std::optional<std::string> shortNetAmountBuy;
    std::optional<std::string> shortNetAmountSell;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> interest;
    std::optional<std::string> netAmount;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Accounting/Payment. Each total is one record, never a list.
struct PaymentResponse {
    std::optional<std::string> sDate;
    std::optional<std::string> tDate;
    std::optional<std::string> netAmount;
    std::optional<SettlementSummary> settleSum;
    std::optional<SettlementMarginSummary> settleCreditSum;
    std::optional<SettlementShortSummary> settleDebitSum;
    static const json::RecordDesc& json_desc();
};

// Whole bodies, read as a stream (a byte looked at counts in a position);
// failures read "Failed to read JSON: " + the reader's text.

}  // namespace tellsar::models
