// The Accounting queries of this version, each one GET: arguments, request,
// answer record and how an absent value comes back.
#pragma once

#include <utility>
#include <vector>

#include "addon/method_frame.h"
#include "models/balances.h"
#include "models/positions.h"
#include "models/quick_inquiry.h"

namespace tellsar::addon::accounting {

inline constexpr auto kAccountTotalPnl = query<models::AccountQuickInquiryResponse>(
    "/api/Sdk/Accounting/QuickInquiry", {}, as_read<models::AccountQuickInquiryResponse>,
    models::kAccountAnswerPositions);

inline constexpr auto kInventories = query<models::PositionResponse>(
    "/api/Sdk/Accounting/Positions", {}, as_read<models::PositionResponse>,
    models::kPositionAnswerPositions);

// The passbook goes without the "Account" header; the guard still runs.
inline constexpr auto kBankBalance = query<models::PassbookBalanceWrapper>(
    "/api/Sdk/Accounting/PassbookBalance", {}, models::take_balances,
    models::kAccountAnswerPositions, AccountHeader::None);

inline constexpr auto kZazevoBalance = query<models::ZaZevoBalanceResponse>(
    "/api/Sdk/Accounting/ZaZevoBalance", {}, as_read<models::ZaZevoBalanceResponse>,
    models::kAccountAnswerPositions);

// The broker takes this query as "?&symbol=...", the "&" first.
Result<std::vector<models::RealtimePositionQuantityOutput>> today_trade_summary(
    sdk::SdkHandler& handler, const MethodArgs<arg::OptionalString>& a);

inline constexpr auto kTodayTradeSummary =
    custom<arg::OptionalString>(today_trade_summary);

}  // namespace tellsar::addon::accounting
