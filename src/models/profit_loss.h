// Realized profit and loss of a period: the totals, one summary per closed
// position and, inside each summary, at most one buy and one sell detail.
// Every amount stays the text the broker sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/record.h"
#include "models/enums.h"

namespace tellsar::models {

// The detail's buySell is plain text ("B" stays "B"); the summary's is a BSAction.
struct RealizedProfitLossDetail {
    // Every member is an optional string, so an amount, rate or fee is kept exactly as sent and
    // never parsed. An empty optional marks a field the answer left out, and the JS writers skip
    // it.
    std::optional<std::string> no;
    // Dates are text as well; no date parsing or checking happens here.
    std::optional<std::string> tDate;
    std::optional<std::string> orderNo;
    std::optional<std::string> filledNo;
    std::optional<std::string> closedQuantity;
    std::optional<std::string> filledPrice;
    std::optional<std::string> closedMarginAmount;
    std::optional<std::string> closedShortCollateral;
    std::optional<std::string> closedGuaranteeAmount;
    std::optional<std::string> fee;
    std::optional<std::string> interest;
    std::optional<std::string> tax;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> cost;
    std::optional<std::string> costBeforeDividend;
    std::optional<std::string> income;
    std::optional<std::string> profitLoss;
    std::optional<std::string> profitLossRate;
    std::optional<std::string> otherCost;
    std::optional<std::string> closedType;
    std::optional<std::string> securitiesTransactionTax;
    std::optional<std::string> healthInsurancePremium;
    std::optional<std::string> orderTypeName2;
    std::optional<std::string> dividendAmount;
    std::optional<std::string> securitiesLendingDifferentialFee;
    std::optional<std::string> filledQuantity;
    std::optional<std::string> filledAmount;
    std::optional<std::string> netAmount;
    std::optional<std::string> marginAmount;
    std::optional<std::string> guaranteeAmount;
    std::optional<std::string> shortCollateral;
    std::optional<std::string> securitiesLendingFee;
    std::optional<std::string> adjustmentDate;
    std::optional<std::string> orderType;
    std::optional<std::string> orderTypeName;
    std::optional<std::string> buySell;
    std::optional<std::string> changeType;
    std::optional<std::string> isAdjusted;
    std::optional<std::string> ioFlag;
    std::optional<std::string> ioName;
    // Defined in profit_loss.cpp with one entry per member, in this declaration order. A member
    // added here without an entry there is ignored by the descriptor-driven code, including the JS
    // writers.
    static const json::RecordDesc& json_desc();
};

// The two detail members make this a nested record, so a list of summaries fails the flat check in
// record_list_js.cpp and goes through the generic writer.
struct RealizedProfitLossSummary {
    std::optional<std::string> no;
    std::optional<std::string> tDate;
    std::optional<std::string> filledNo;
    std::optional<std::string> closedQuantity;
    std::optional<std::string> filledPrice;
    std::optional<std::string> closedMarginAmount;
    std::optional<std::string> closedShortCollateral;
    std::optional<std::string> closedGuaranteeAmount;
    std::optional<std::string> interest;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> cost;
    std::optional<std::string> costBeforeDividend;
    std::optional<std::string> income;
    std::optional<std::string> profitLoss;
    std::optional<std::string> profitLossRate;
    std::optional<std::string> otherCost;
    std::optional<std::string> closedType;
    std::optional<std::string> orderTypeName2;
    std::optional<std::string> dividendAmount;
    std::optional<std::string> securitiesLendingDifferentialFee;
    std::optional<std::string> branchId;
    std::optional<std::string> custId;
    std::optional<std::string> name;
    std::optional<std::string> orderType;  // text, not the OrderType enum
    std::optional<std::string> orderTypeName;
    // This is the only enum member in the three records. The JS writers give it as the variant's
    // name, so renaming BSAction's variants changes the objects JavaScript sees.
    std::optional<BSAction> buySell;
    std::optional<std::string> symbol;
    std::optional<std::string> symbolName;
    std::optional<std::string> targetPrice;
    std::optional<std::string> portfolioType;
    // Each side becomes one nested object when present and is left off when absent; being an
    // optional, it can never hold more than one detail.
    std::optional<RealizedProfitLossDetail> buyDetail;
    std::optional<RealizedProfitLossDetail> sellDetail;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Accounting/ProfitLoss/Realized.
struct RealizedProfitLossResponse {
    std::optional<std::string> no;
    std::optional<std::string> cost;
    std::optional<std::string> income;
    std::optional<std::string> profitLoss;
    std::optional<std::string> profitLossRate;
    std::optional<std::string> accumulatedCost;
    std::optional<std::string> accumulatedProfitLoss;
    std::optional<std::string> accumulatedProfitLossRate;
    std::optional<std::string> shortSellingFee;
    std::optional<std::string> interest;
    std::optional<std::string> closedMarginAmount;
    std::optional<std::string> dividendAmount;
    std::optional<std::string> securitiesLendingDifferentialFee;
    // The optional keeps an answer with no summary list apart from one with an empty list; only
    // the second yields an empty array in JavaScript.
    std::optional<std::vector<RealizedProfitLossSummary>> profitLossSummary;
    // Because of the nested summary list, profit_loss_js.cpp converts this response with the
    // generic writer rather than the flat fast path.
    static const json::RecordDesc& json_desc();
};

// The whole body, read as a stream (a byte looked at counts in a position);
// failures read "Failed to read JSON: " + the reader's text.

}  // namespace tellsar::models
