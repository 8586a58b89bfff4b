#include "addon/accounting_queries.h"

#include <string>

#include "http/http.h"

namespace tellsar::addon::accounting {

Result<std::vector<models::RealtimePositionQuantityOutput>> today_trade_summary(
    sdk::SdkHandler& handler, const MethodArgs<arg::OptionalString>& a) {
    std::string query;
    if (const auto& symbol = a.get<0>()) {
        query = "&";
        // Encoded like every query value, so a symbol cannot add a pair of its own.
        std::string pair;
        http::append_query(pair, "symbol", *symbol);
        query += pair;
    }
    auto answer = sdk::get_record<models::RealtimePositionQuantityWrapper>(
        handler, "/api/Sdk/Stock/RealtimePositionQuantities", query, a.account.account,
        models::kPositionAnswerPositions);
    if (!answer) return fail(std::move(answer).error());
    return models::take_realtime_position_quantities(std::move(answer).value());
}

}  // namespace tellsar::addon::accounting
