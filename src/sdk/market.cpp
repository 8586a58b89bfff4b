/*
 * Holds the account calls that are not tied to an order. Market time and the real-time token pass
 * the login-and-agreement guard and read one JSON record each. API-authorization registration
 * works in four steps. It fetches a text to sign, puts the stored national ID into it, signs it
 * with the stored certificate, and posts the signature back with the request number. Every call
 * holds the shared handler's lock for its whole exchange.
 */
#include "sdk/market.h"

#include <mutex>

#include "cert/cert.h"
#include "cert/sign.h"
#include "http/http.h"
#include "sdk/guard.h"
#include "sdk/query.h"
#include "sdk/request_body.h"

namespace tellsar::sdk {

const json::RecordDesc& TimeRange::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&TimeRange::openTime>("openTime"),
        json::field<&TimeRange::closeTime>("closeTime"),
    };
    static constexpr json::RecordDesc desc{"TimeRange", fields};
    return desc;
}

const json::RecordDesc& TradingSchedule::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&TradingSchedule::regular>("regular"),
        json::field<&TradingSchedule::afterMarket>("afterMarket"),
        json::field<&TradingSchedule::oddLot>("oddLot"),
        json::field<&TradingSchedule::intradayOddLot>("intradayOddLot"),
        json::field<&TradingSchedule::emg>("emg"),
        json::field<&TradingSchedule::isTradingDay>("isTradingDay"),
        json::field<&TradingSchedule::lastTradingDay>("lastTradingDay"),
        json::field<&TradingSchedule::nextTradingDay>("nextTradingDay"),
        json::field<&TradingSchedule::nextTradingDay2>("nextTradingDay2"),
    };
    static constexpr json::RecordDesc desc{"TradingSchedule", fields};
    return desc;
}

const json::RecordDesc& RealtimeTokenOutput::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&RealtimeTokenOutput::realtimeToken>("realtimeToken"),
    };
    static constexpr json::RecordDesc desc{"RealtimeTokenOutput", fields};
    return desc;
}

const json::RecordDesc& SimulationOrderOutput::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&SimulationOrderOutput::requestNo>("requestNo"),
        json::field<&SimulationOrderOutput::orderData>("orderData"),
    };
    static constexpr json::RecordDesc desc{"SimulationOrderOutput", fields};
    return desc;
}

std::string replace_idno_placeholder(std::string_view text, std::string_view national_id) {
    static constexpr std::string_view kPlaceholder = "{{idno}}";
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // For example, "a{{idno}}b{{idno}}" with "X" gives "aXbX". The search resumes after each
    // placeholder found, so an inserted ID is never scanned again.
    for (size_t at; (at = text.find(kPlaceholder, from)) != std::string_view::npos;
         from = at + kPlaceholder.size()) {
        out.append(text, from, at - from);
        out += national_id;
    }
    // Copies the tail after the last placeholder, or the whole text when there is none.
    out.append(text, from);
    return out;
}

namespace {

// The common path of the two guarded reads: the guard's check runs, then one GET whose body is
// read as T.
template <class T>
Result<T> guarded_get(SharedHandler& shared, std::string_view account, std::string_view path,
                      std::string_view query) {
    return with_guard(shared, account, [&](SdkHandler& handler) {
        return get_record<T>(handler, path, query, std::nullopt, json::Positions::Consumed);
    });
}

}  // namespace

Result<TradingSchedule> get_market_time(SharedHandler& shared, std::string_view account,
                                        std::string_view date) {
    std::string query;
    // The date is put into the query as given; no format is checked here.
    http::append_query(query, "date", date);
    return guarded_get<TradingSchedule>(shared, account, "/api/Sdk/Info/MarketTime", query);
}

Result<RealtimeTokenOutput> get_realtime_token(SharedHandler& shared, std::string_view account) {
    return guarded_get<RealtimeTokenOutput>(shared, account, "/api/Sdk/Auth/RealtimeToken", "");
}

// Takes the lock itself and runs no guard, so it also works for an account not yet recorded as
// signed.
Result<void> register_api_auth(SharedHandler& shared, std::string_view account) {
    std::lock_guard lock(shared.mutex);
    SdkHandler& handler = shared.state;
    // Sends the account with the request, unlike the agreement fetch in login.
    auto plain = http::http_get(handler.client, "/api/Sdk/User/SimulationOrderPlainText", "", account,
                                &SimulationOrderOutput::json_desc());
    if (!plain) return fail(std::move(plain).error());
    auto answer = json::read_body<SimulationOrderOutput>(plain->body);
    if (!answer) return fail(std::move(answer).error());

    // An absent orderData signs the empty text; the ID comes from the last successful login.
    const std::string text =
        replace_idno_placeholder(answer->orderData.value_or(std::string()), handler.client.national_id);
    // Checked after the first exchange, so without a certificate the plain-text request is still
    // sent before the call fails.
    if (!handler.certificate) return fail("need cert");
    auto signature = cert::sign_text(*handler.certificate, text);
    if (!signature) return fail(std::move(signature).error());

    // An absent requestNo is posted as an empty string. Only the success or failure of this post
    // is used; its body is not read.
    auto activated = http::http_post_json(
        handler.client, "/api/Sdk/User/ActivateProgramTrading",
        string_object({{"requestNo", answer->requestNo.value_or(std::string())}, {"ca", signature.value()}}),
        account);
    if (!activated) return fail(std::move(activated).error());
    return {};
}

}  // namespace tellsar::sdk
