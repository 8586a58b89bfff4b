// The Stock methods that are one GET each: arguments, request and answer.
#pragma once

#include "addon/method_frame.h"
#include "models/fill_records.h"
#include "models/order_record.h"
#include "models/stock_info.h"

namespace tellsar::addon::stock {

using sdk::arg_key;
using sdk::fixed_key;
// Every query here reads its answer at these positions, so changing the alias changes all ten
// Stock queries at once.
inline constexpr json::Positions kAnswers = models::kStockAnswerPositions;

// Both arguments are optional: queryType is read as the QueryType enum and symbol as a string.
// marketType and market go out fixed at "0", and take_orders is shared with orderHistory.
inline constexpr auto kGetOrderResults = query<models::IntradayOrderRecordWrapper, arg::OptionalQueryType,
                                               arg::OptionalString>(
    "/api/Sdk/Order/IntradayOrders",
    {fixed_key("marketType", "0"), fixed_key("market", "0"), arg_key("queryType", 0), arg_key("symbol", 1)},
    models::take_orders, kAnswers);

// from and to are required and symbol is optional; only market is fixed at "0", with no marketType
// key.
inline constexpr auto kOrderHistory = query<models::HistoryOrderRecordWrapper, arg::RequiredString,
                                            arg::RequiredString, arg::OptionalString>(
    "/api/Sdk/Order/OrderHistory",
    {fixed_key("market", "0"), arg_key("from", 0), arg_key("to", 1), arg_key("symbol", 2)},
    models::take_orders, kAnswers);

// The one optional symbol is the only query key; take_fills is shared by all four fill queries.
inline constexpr auto kGetFilled = query<models::FilledRecordWrapper, arg::OptionalString>(
    "/api/Sdk/Order/IntradayFilleds", {arg_key("symbol", 0)}, models::take_fills,
    kAnswers);

// Takes the same arguments and keys as orderHistory, but the answer is fill records instead of
// orders.
inline constexpr auto kFilledHistory = query<models::FilledRecordWrapper, arg::RequiredString, arg::RequiredString,
                                             arg::OptionalString>(
    "/api/Sdk/Order/FilledHistory",
    {fixed_key("market", "0"), arg_key("from", 0), arg_key("to", 1), arg_key("symbol", 2)},
    models::take_fills, kAnswers);

// The summary counterpart of getFilled: it takes the same single optional symbol and is answered
// as a FilledDetailWrapper.
inline constexpr auto kGetFilledDetail = query<models::FilledDetailWrapper, arg::OptionalString>(
    "/api/Sdk/Order/IntradayFilledSummary", {arg_key("symbol", 0)}, models::take_fills, kAnswers);

// The summary counterpart of filledHistory, with the same from, to and symbol arguments and the
// fixed market key.
inline constexpr auto kFilledDetailHistory = query<models::FilledDetailWrapper, arg::RequiredString,
                                                   arg::RequiredString, arg::OptionalString>(
    "/api/Sdk/Order/FilledHistorySummary",
    {fixed_key("market", "0"), arg_key("from", 0), arg_key("to", 1), arg_key("symbol", 2)},
    models::take_fills, kAnswers);

// symbol is optional here, unlike queryDispositionStock and shortDaytradeQuota below, where it is
// required.
inline constexpr auto kQueryAttentionStock = query<models::AlertStockOutputWrapper, arg::OptionalString>(
    "/api/Sdk/Stock/Alert", {arg_key("symbol", 0)}, models::take_alert_stocks,
    kAnswers);

// Takes a required symbol and nothing else.
inline constexpr auto kQueryDispositionStock = query<models::StockStatusOutputWrapper, arg::RequiredString>(
    "/api/Sdk/Stock/Status", {arg_key("symbol", 0)}, models::take_stock_statuses,
    kAnswers);

// Takes a required symbol and reads the answer through take_short_resource.
inline constexpr auto kShortDaytradeQuota = query<models::ShortResourceOutputWrapper, arg::RequiredString>(
    "/api/Sdk/Stock/ShortResource", {arg_key("symbol", 0)}, models::take_short_resource, kAnswers);

// queryType here is the broker's own free text, not the QueryType enum.
inline constexpr auto kMarginQuota = query<models::MarginShortQuotaOutputWrapper, arg::RequiredString,
                                           arg::RequiredString>(
    "/api/Sdk/Stock/MarginShortQuota", {arg_key("symbol", 0), arg_key("queryType", 1)},
    models::take_margin_short_quota, kAnswers);

}  // namespace tellsar::addon::stock
