// Broker answers are hostile: every reader a Stock or Accounting method runs on
// an answer body, the classification of an answer (status and body into a
// response or an error) and what the log and the error show of it must hold
// for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "http/http.h"
#include "http/text.h"
#include "json/record.h"
#include "json/value.h"
#include "models/balances.h"
#include "models/fill_records.h"
#include "models/order_record.h"
#include "models/order_responses.h"
#include "models/positions.h"
#include "models/profit_loss.h"
#include "models/quick_inquiry.h"
#include "models/settlement.h"
#include "models/statement.h"
#include "models/stock_info.h"
#include "sdk/login.h"
#include "sdk/market.h"

namespace {

namespace http = tellsar::http;
namespace json = tellsar::json;
namespace models = tellsar::models;

constexpr std::string_view kNationalId = "A123456789";

void check(bool ok) {
    if (!ok) std::abort();
}

template <class E>
void check_failure(const E& error) {
    check(error.message.starts_with("Failed to read JSON: "));
}

// The method frame's road for a query: the record read under the method's
// rule, then its value taken out.
template <class W, class Take>
void query_answer(std::string_view body, json::Positions rule, Take take) {
    auto record = json::read_body<W>(body, rule);
    if (!record) return check_failure(record.error());
    [[maybe_unused]] auto value = take(std::move(record).value());
}

template <class W>
W as_read(W&& w) { return std::move(w); }

// Every Stock and Accounting answer, as addon/stock_queries.h,
// addon/accounting_queries.h, addon/statement_queries.h and sdk/orders.cpp
// read them.
void read_every_answer(std::string_view body) {
    using models::kAccountAnswerPositions;
    using models::kPositionAnswerPositions;
    using models::kStockAnswerPositions;
    // Stock
    query_answer<models::IntradayOrderRecordWrapper>(body, kStockAnswerPositions,
                                                     [](auto&& w) { return models::take_orders(std::move(w)); });
    query_answer<models::HistoryOrderRecordWrapper>(body, kStockAnswerPositions,
                                                    [](auto&& w) { return models::take_orders(std::move(w)); });
    query_answer<models::FilledRecordWrapper>(body, kStockAnswerPositions,
                                              [](auto&& w) { return models::take_fills(std::move(w)); });
    query_answer<models::FilledDetailWrapper>(body, kStockAnswerPositions,
                                              [](auto&& w) { return models::take_fills(std::move(w)); });
    query_answer<models::AlertStockOutputWrapper>(body, kStockAnswerPositions,
                                                  [](auto&& w) { return models::take_alert_stocks(std::move(w)); });
    query_answer<models::StockStatusOutputWrapper>(
        body, kStockAnswerPositions, [](auto&& w) { return models::take_stock_statuses(std::move(w)); });
    query_answer<models::ShortResourceOutputWrapper>(
        body, kStockAnswerPositions, [](auto&& w) { return models::take_short_resource(std::move(w)); });
    query_answer<models::MarginShortQuotaOutputWrapper>(
        body, kStockAnswerPositions, [](auto&& w) { return models::take_margin_short_quota(std::move(w)); });
    if (auto r = json::read_body<models::OrderValidationOutput>(body, kStockAnswerPositions); !r)
        check_failure(r.error());
    if (auto r = json::read_body<models::PlaceOrderResponse>(body, kStockAnswerPositions); !r)
        check_failure(r.error());
    if (auto r = json::read_body<models::ModifiedResponse>(body, kStockAnswerPositions); !r)
        check_failure(r.error());
    // Accounting
    query_answer<models::AccountQuickInquiryResponse>(body, kAccountAnswerPositions,
                                                      as_read<models::AccountQuickInquiryResponse>);
    query_answer<models::PositionResponse>(body, kPositionAnswerPositions, as_read<models::PositionResponse>);
    query_answer<models::RealtimePositionQuantityWrapper>(
        body, kPositionAnswerPositions,
        [](auto&& w) { return models::take_realtime_position_quantities(std::move(w)); });
    query_answer<models::PassbookBalanceWrapper>(body, kAccountAnswerPositions,
                                                 [](auto&& w) { return models::take_balances(std::move(w)); });
    query_answer<models::ZaZevoBalanceResponse>(body, kAccountAnswerPositions, as_read<models::ZaZevoBalanceResponse>);
    query_answer<models::StatementResponse>(body, kAccountAnswerPositions, as_read<models::StatementResponse>);
    query_answer<models::RealizedProfitLossResponse>(body, kAccountAnswerPositions,
                                                     as_read<models::RealizedProfitLossResponse>);
    query_answer<models::SettlementResponse>(body, kAccountAnswerPositions, as_read<models::SettlementResponse>);
    query_answer<models::PaymentResponse>(body, kAccountAnswerPositions, as_read<models::PaymentResponse>);
}

// What the log shows of `body`: never the national ID, nothing left to mask,
// and a JSON body stays JSON.
void check_masked(std::string_view body, const http::Masking& masking) {
    const auto line = http::masked_line("Response body: ", body, masking);
    if (!line) {
        check(!http::has_secrets(body, masking.national_id));
        check(body.find(kNationalId) == std::string_view::npos);
        return;
    }
    check(line->starts_with("Response body: "));
    const std::string_view shown = std::string_view(*line).substr(15);
    check(shown.find(kNationalId) == std::string_view::npos);
    check(http::mask_secrets(shown, masking.answer, masking.national_id) == shown);
    if (json::parse_value(body)) check(json::parse_value(shown).ok());
}

// Each status class through the layer's classification.
void classify(const std::string& body, const http::Masking& masking) {
    static constexpr long kStatuses[] = {200, 201, 204, 400};
    for (const long status : kStatuses) {
        http::Outcome outcome;
        outcome.received = true;
        outcome.status = status;
        outcome.body = body;
        auto r = http::handle_response(std::move(outcome), masking);
        if (status == 200 || status == 204) {
            check(r.ok() && r->status == status && r->body == (status == 200 ? body : std::string()));
            continue;
        }
        check(!r.ok());
        check(r.error().message.find(kNationalId) == std::string::npos);
        if (json::parse_value(body)) check(r.error().message.starts_with("Response error: "));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As the agent hands a body over.
    std::string body(reinterpret_cast<const char*>(data), size);
    http::make_valid_utf8(body);

    read_every_answer(body);
    // No record, a record of one secret field, one of a secret and a plain
    // field: one of them per input keeps the runs many.
    const json::RecordDesc* const answers[] = {nullptr, &tellsar::sdk::RealtimeTokenOutput::json_desc(),
                                               &tellsar::sdk::LoginResponse::json_desc()};
    const http::Masking masking{answers[size % 3], kNationalId};
    check_masked(body, masking);
    classify(body, masking);
    return 0;
}
