// The Accounting reports of a period and today's settlement, each one GET:
// arguments, request, answer record and its JavaScript writer.
#pragma once

#include "addon/method_frame.h"
#include "models/profit_loss.h"
#include "models/quick_inquiry.h"
#include "models/settlement.h"
#include "models/statement.h"

namespace tellsar::addon::accounting {

using sdk::arg_key;
using sdk::fixed_key;

// from and to are required strings and symbol an optional one, each sent under its query key by
// argument index; orderType is not an argument but the fixed value "A".
inline constexpr auto kAccountStatment = query<models::StatementResponse, arg::RequiredString,
                                               arg::RequiredString, arg::OptionalString>(
    "/api/Sdk/Accounting/Statement",
    {fixed_key("orderType", "A"), arg_key("from", 0), arg_key("to", 1), arg_key("symbol", 2)},
    as_read<models::StatementResponse>, models::kAccountAnswerPositions);

// Takes the same three arguments under the same keys as the statement, with no fixed key added.
inline constexpr auto kRealizedProfitAndLoses = query<models::RealizedProfitLossResponse, arg::RequiredString,
                                                      arg::RequiredString, arg::OptionalString>(
    "/api/Sdk/Accounting/ProfitLoss/Realized", {arg_key("from", 0), arg_key("to", 1), arg_key("symbol", 2)},
    as_read<models::RealizedProfitLossResponse>,
    models::kAccountAnswerPositions);

// Takes two required arguments only, from and to, with no symbol filter; kTodaySettlement below
// takes no argument at all.
inline constexpr auto kHistorySettlement = query<models::SettlementResponse, arg::RequiredString,
                                                 arg::RequiredString>(
    "/api/Sdk/Accounting/Settlement", {arg_key("from", 0), arg_key("to", 1)},
    as_read<models::SettlementResponse>, models::kAccountAnswerPositions);

// The broker decides which day is today.
inline constexpr auto kTodaySettlement = query<models::PaymentResponse>(
    "/api/Sdk/Accounting/Payment", {fixed_key("orderType", "B")}, as_read<models::PaymentResponse>, models::kAccountAnswerPositions);

}  // namespace tellsar::addon::accounting
