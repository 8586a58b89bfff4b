// The quick inquiry: the account's profit and loss by kind, its net amount and
// maintenance rate, each the broker's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"

namespace tellsar::models {

// Answer of /api/Sdk/Accounting/QuickInquiry.
struct AccountQuickInquiryResponse {
    std::optional<std::string> unrealizedProfitLossCash;
    std::optional<std::string> unrealizedProfitLossMargin;
    std::optional<std::string> unrealizedProfitLossShortSelling;
    std::optional<std::string> unrealizedProfitLossTotal;
    std::optional<std::string> realizedProfitLossCash;
    std::optional<std::string> realizedProfitLossMargin;
    std::optional<std::string> realizedProfitLossShortSelling;
    std::optional<std::string> realizedProfitLossTotal;
    std::optional<std::string> dayTradingProfitLossCredit;
    std::optional<std::string> dayTradingProfitLossCash;
    std::optional<std::string> netAmount;
    std::optional<std::string> accountMaintenanceRate;
    std::optional<std::string> totalProfitLossCash;
    std::optional<std::string> totalProfitLossMargin;
    std::optional<std::string> totalProfitLossShortSelling;
    std::optional<std::string> totalProfitLoss;
    static const json::RecordDesc& json_desc();
};

// The account answers are read as a stream: a byte looked at counts in a position.
inline constexpr json::Positions kAccountAnswerPositions = json::Positions::LookedAt;


}  // namespace tellsar::models
