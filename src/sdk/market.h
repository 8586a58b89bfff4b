// Market time, real-time token and API-authorization registration: the
// CoreSdk account methods that are not tied to an order.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/record.h"
#include "sdk/handler.h"

namespace tellsar::sdk {

struct TimeRange {
    std::string openTime;
    std::string closeTime;
    static const json::RecordDesc& json_desc();
};

struct TradingSchedule {
    TimeRange regular;
    TimeRange afterMarket;
    TimeRange oddLot;
    TimeRange intradayOddLot;
    TimeRange emg;
    bool isTradingDay = false;
    std::string lastTradingDay;
    std::string nextTradingDay;
    std::string nextTradingDay2;
    static const json::RecordDesc& json_desc();
};

struct RealtimeTokenOutput {
    std::string realtimeToken;
    static const json::RecordDesc& json_desc();
};

struct SimulationOrderOutput {
    std::optional<std::string> requestNo;
    std::optional<std::string> orderData;
    static const json::RecordDesc& json_desc();
};

// Every "{{idno}}", left to right and without overlaps, replaced by the ID.
std::string replace_idno_placeholder(std::string_view text, std::string_view national_id);

// Each locks the handler for the whole exchange; the first two run the guard.
Result<TradingSchedule> get_market_time(SharedHandler& shared, std::string_view account,
                                        std::string_view date);
Result<RealtimeTokenOutput> get_realtime_token(SharedHandler& shared, std::string_view account);
Result<void> register_api_auth(SharedHandler& shared, std::string_view account);

}  // namespace tellsar::sdk
