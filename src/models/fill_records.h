// Fills and per-order fill summaries, and the two list answers that carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "models/enums.h"
#include "models/order_responses.h"

namespace tellsar::models {

struct FilledRecordOutput {
    std::optional<std::string> orderNo;
    std::optional<std::string> sysCode;
    std::optional<std::string> symbol;
    std::optional<std::string> mktSeqNo;
    MarketType marketType = MarketType::Common;
    std::optional<std::string> market;
    std::optional<BSAction> buySell;
    std::optional<OrderType> orderType;
    double payment = 0;
    std::optional<std::string> filledDate;
    std::optional<std::string> filledTime;
    int32_t filledQty = 0;
    double filledPrice = 0;
    static const json::RecordDesc& json_desc();
};

// The summary carries the market and order type as received, unmapped.
struct FilledDetailOutput {
    std::optional<std::string> orderNo;
    std::optional<std::string> sysCode;
    std::optional<std::string> symbol;
    int32_t marketType = 0;
    std::optional<std::string> market;
    std::optional<BSAction> buySell;
    std::optional<std::string> orderType;
    double payment = 0;
    std::optional<std::string> filledDate;
    int32_t filledQty = 0;
    double filledAvgPrice = 0;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Order/IntradayFilleds and /api/Sdk/Order/FilledHistory.
struct FilledRecordWrapper {
    std::optional<std::vector<FilledRecordOutput>> filledRecords;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Order/IntradayFilledSummary and /api/Sdk/Order/FilledHistorySummary.
struct FilledDetailWrapper {
    std::optional<std::vector<FilledDetailOutput>> filledSummary;
    static const json::RecordDesc& json_desc();
};

// The values of "filledRecords" / "filledSummary": null or an array of records.
Result<std::optional<std::vector<FilledRecordOutput>>, json::JsonError> read_filled_record_output(
    json::Reader& r);
Result<std::optional<std::vector<FilledDetailOutput>>, json::JsonError> read_filled_detail_output(
    json::Reader& r);


// The wrapper's list, or an empty one when it holds none.
std::vector<FilledRecordOutput> take_fills(FilledRecordWrapper&& w);
std::vector<FilledDetailOutput> take_fills(FilledDetailWrapper&& w);

}  // namespace tellsar::models
