// Stock information: attention-stock alerts, disposition marks, the short-sale
// day-trade quota and the margin and short-sale quota of a stock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "models/order_responses.h"

namespace tellsar::models {

struct AlertStockOutput {
    std::optional<int32_t> marketType;  // the code as received, not a MarketType
    std::optional<std::string> symbol;
    double lowerLimitPrice = 0;  // the three prices are scaled on reading
    double closingPrice = 0;
    double upperLimitPrice = 0;
    std::optional<std::string> alertStartDate;
    std::optional<std::string> alertEndDate;
    int32_t alertHandlingMode = 0;
    std::optional<std::string> stockName;
    std::optional<std::string> messageDescription;
    std::optional<std::string> shortSellingAtParMark;
    std::optional<std::string> shortSellingAtParAllowed;
    std::optional<std::string> dayTradingAndAccount98Status;
    static const json::RecordDesc& json_desc();
};

struct StockStatusOutput {
    std::optional<std::string> symbol;
    std::optional<std::string> abnormalRecommendationMark;
    std::optional<std::string> abnormalDescription;
    std::optional<std::string> specialAbnormalMark;
    std::optional<std::string> specialAbnormalDescription;
    std::optional<std::string> dispositionStockMark;
    std::optional<std::string> dispositionDescription;
    std::optional<std::string> internalControlCategory;
    std::optional<std::string> internalControlDescription;
    static const json::RecordDesc& json_desc();
};

// The quantities are texts on the wire and stay texts.
struct ShortResourceOutput {
    std::optional<std::string> quota;
    std::optional<std::string> total;
    std::optional<std::string> used;
    static const json::RecordDesc& json_desc();
};

struct MarginShortQuotaOutput {
    std::optional<std::string> symbol;
    std::optional<std::string> kind;
    std::optional<std::string> tqty;
    std::optional<std::string> stop;
    std::optional<std::string> crPercentage;
    std::optional<std::string> dbPercentage;
    std::optional<std::string> blMark;
    std::optional<std::string> crStatus;
    std::optional<std::string> dbStatus;
    std::optional<std::string> crFlag;
    std::optional<std::string> luMsg;
    std::optional<std::string> dteMsg;
    static const json::RecordDesc& json_desc();
};

struct AlertStockOutputWrapper {
    std::optional<std::vector<AlertStockOutput>> alertStocks;
    static const json::RecordDesc& json_desc();
};

struct StockStatusOutputWrapper {
    std::optional<std::vector<StockStatusOutput>> stockStatuses;
    static const json::RecordDesc& json_desc();
};

struct ShortResourceOutputWrapper {
    std::optional<ShortResourceOutput> shortResource;
    static const json::RecordDesc& json_desc();
};

struct MarginShortQuotaOutputWrapper {
    std::optional<MarginShortQuotaOutput> marginShortQuota;
    static const json::RecordDesc& json_desc();
};

// One alert price: a JSON number x becomes round(x / 100) / 100, halves away
// from zero. The broker sends prices in ten-thousandths; two decimals are kept.
double scale_alert_price(double x);
Result<void, json::JsonError> read_scaled_price(json::Reader& r, void* out);

// The wrappers' values, at the cursor. null gives absent; the lists are JSON
// arrays of records, the single records an object or an array.
Result<std::optional<std::vector<AlertStockOutput>>, json::JsonError> read_optional_alert_stock_list(
    json::Reader& r);
Result<std::vector<AlertStockOutput>, json::JsonError> read_alert_stock_output(json::Reader& r);
Result<std::optional<std::vector<StockStatusOutput>>, json::JsonError> read_stock_status_output(
    json::Reader& r);
Result<std::optional<ShortResourceOutput>, json::JsonError> read_short_resource_output(json::Reader& r);
Result<std::optional<MarginShortQuotaOutput>, json::JsonError> read_margin_short_quota_output(
    json::Reader& r);

// Whole answer bodies. An absent list or record is left absent here; the
// callers go on with an empty list or an all-absent record.

// The payloads with the absent case resolved as the queries need it.
std::vector<AlertStockOutput> take_alert_stocks(AlertStockOutputWrapper&& w);
std::vector<StockStatusOutput> take_stock_statuses(StockStatusOutputWrapper&& w);
ShortResourceOutput take_short_resource(ShortResourceOutputWrapper&& w);
MarginShortQuotaOutput take_margin_short_quota(MarginShortQuotaOutputWrapper&& w);

}  // namespace tellsar::models
