/*
 * Describes the stock-information answers for the JSON reader and unwraps them. Each answer
 * arrives as a wrapper whose one field holds a list or a record; the read_* functions read just
 * that field's value at the cursor through read_wrapper_value, and the take_* functions move a
 * whole wrapper's value out, turning an absent value into an empty list or a default record. The
 * three alert prices pass through scale_alert_price while being read, so the stored doubles are
 * already scaled.
 */
#include "models/stock_info.h"

#include <cmath>
#include <utility>

#include "models/wrapper.h"

namespace tellsar::models {

// Example: 123456 gives 1234.56, rounded to 1235, then 12.35; 1234550 gives 12345.5, rounded to
// 12346, then 123.46. The result is the nearest double, not an exact decimal.
double scale_alert_price(double x) {
    // std::round rounds halves away from zero.
    return std::round(x / 100.0) / 100.0;
}

// Reader plugged into the price entries: out must point at a double member, as the three price
// members are; it reads one number at the cursor and stores it scaled.
Result<void, json::JsonError> read_scaled_price(json::Reader& r, void* out) {
    auto x = r.read_f64();
    // On a read failure the reader's error is passed on unchanged and the target keeps its old
    // value.
    if (!x) return fail(std::move(x).error());
    *static_cast<double*>(out) = scale_alert_price(*x);
    return {};
}

// The three price entries replace the default reading with read_scaled_price; the others are read
// as their member types, marketType as an optional int32 code and alertHandlingMode as a plain
// int32.
const json::RecordDesc& AlertStockOutput::json_desc() {
    using T = AlertStockOutput;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::marketType>("marketType"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::lowerLimitPrice>("lowerLimitPrice").with_reader(&read_scaled_price),
        json::field<&T::closingPrice>("closingPrice").with_reader(&read_scaled_price),
        json::field<&T::upperLimitPrice>("upperLimitPrice").with_reader(&read_scaled_price),
        json::field<&T::alertStartDate>("alertStartDate"),
        json::field<&T::alertEndDate>("alertEndDate"),
        json::field<&T::alertHandlingMode>("alertHandlingMode"),
        json::field<&T::stockName>("stockName"),
        json::field<&T::messageDescription>("messageDescription"),
        json::field<&T::shortSellingAtParMark>("shortSellingAtParMark"),
        json::field<&T::shortSellingAtParAllowed>("shortSellingAtParAllowed"),
        json::field<&T::dayTradingAndAccount98Status>("dayTradingAndAccount98Status"),
    };
    static constexpr json::RecordDesc desc{"AlertStockOutput", fields};
    return desc;
}

const json::RecordDesc& StockStatusOutput::json_desc() {
    using T = StockStatusOutput;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::symbol>("symbol"),
        json::field<&T::abnormalRecommendationMark>("abnormalRecommendationMark"),
        json::field<&T::abnormalDescription>("abnormalDescription"),
        json::field<&T::specialAbnormalMark>("specialAbnormalMark"),
        json::field<&T::specialAbnormalDescription>("specialAbnormalDescription"),
        json::field<&T::dispositionStockMark>("dispositionStockMark"),
        json::field<&T::dispositionDescription>("dispositionDescription"),
        json::field<&T::internalControlCategory>("internalControlCategory"),
        json::field<&T::internalControlDescription>("internalControlDescription"),
    };
    static constexpr json::RecordDesc desc{"StockStatusOutput", fields};
    return desc;
}

const json::RecordDesc& ShortResourceOutput::json_desc() {
    using T = ShortResourceOutput;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::quota>("quota"),
        json::field<&T::total>("total"),
        json::field<&T::used>("used"),
    };
    static constexpr json::RecordDesc desc{"ShortResourceOutput", fields};
    return desc;
}

const json::RecordDesc& MarginShortQuotaOutput::json_desc() {
    using T = MarginShortQuotaOutput;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::symbol>("symbol"),
        json::field<&T::kind>("kind"),
        json::field<&T::tqty>("tqty"),
        json::field<&T::stop>("stop"),
        json::field<&T::crPercentage>("crPercentage"),
        json::field<&T::dbPercentage>("dbPercentage"),
        json::field<&T::blMark>("blMark"),
        json::field<&T::crStatus>("crStatus"),
        json::field<&T::dbStatus>("dbStatus"),
        json::field<&T::crFlag>("crFlag"),
        json::field<&T::luMsg>("luMsg"),
        json::field<&T::dteMsg>("dteMsg"),
    };
    static constexpr json::RecordDesc desc{"MarginShortQuotaOutput", fields};
    return desc;
}

// Each wrapper table has exactly one entry: read_wrapper_value reads fields[0], so the wrapped
// member must stay the first entry.
const json::RecordDesc& AlertStockOutputWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&AlertStockOutputWrapper::alertStocks>("alertStocks"),
    };
    static constexpr json::RecordDesc desc{"AlertStockOutputWrapper", fields};
    return desc;
}

const json::RecordDesc& StockStatusOutputWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&StockStatusOutputWrapper::stockStatuses>("stockStatuses"),
    };
    static constexpr json::RecordDesc desc{"StockStatusOutputWrapper", fields};
    return desc;
}

const json::RecordDesc& ShortResourceOutputWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&ShortResourceOutputWrapper::shortResource>("shortResource"),
    };
    static constexpr json::RecordDesc desc{"ShortResourceOutputWrapper", fields};
    return desc;
}

const json::RecordDesc& MarginShortQuotaOutputWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&MarginShortQuotaOutputWrapper::marginShortQuota>("marginShortQuota"),
    };
    static constexpr json::RecordDesc desc{"MarginShortQuotaOutputWrapper", fields};
    return desc;
}

// Keeps the optional, so the caller can tell an absent list from an empty one.
Result<std::optional<std::vector<AlertStockOutput>>, json::JsonError> read_optional_alert_stock_list(
    json::Reader& r) {
    return read_wrapper_value<AlertStockOutputWrapper, &AlertStockOutputWrapper::alertStocks>(r);
}

// Reads a JSON array of records straight into a vector, with no wrapper and no optional; out
// starts empty, so on success it holds exactly the array's elements, and on failure only the error
// is returned.
Result<std::vector<AlertStockOutput>, json::JsonError> read_alert_stock_output(json::Reader& r) {
    std::vector<AlertStockOutput> out;
    if (auto e = json::read_list_into(r, json::list_desc<std::vector<AlertStockOutput>>(), &out); !e)
        return fail(std::move(e).error());
    return out;
}

Result<std::optional<std::vector<StockStatusOutput>>, json::JsonError> read_stock_status_output(
    json::Reader& r) {
    return read_wrapper_value<StockStatusOutputWrapper, &StockStatusOutputWrapper::stockStatuses>(r);
}

// Same pattern for a single record; the result is absent where the field gave none.
Result<std::optional<ShortResourceOutput>, json::JsonError> read_short_resource_output(json::Reader& r) {
    return read_wrapper_value<ShortResourceOutputWrapper, &ShortResourceOutputWrapper::shortResource>(r);
}

Result<std::optional<MarginShortQuotaOutput>, json::JsonError> read_margin_short_quota_output(
    json::Reader& r) {
    return read_wrapper_value<MarginShortQuotaOutputWrapper,
                              &MarginShortQuotaOutputWrapper::marginShortQuota>(r);
}

// Each take_* consumes its wrapper: the value is moved out, leaving the wrapper's field
// moved-from, and an absent list gives an empty vector.
std::vector<AlertStockOutput> take_alert_stocks(AlertStockOutputWrapper&& w) {
    return value_or_empty(std::move(w.alertStocks));
}

std::vector<StockStatusOutput> take_stock_statuses(StockStatusOutputWrapper&& w) {
    return value_or_empty(std::move(w.stockStatuses));
}

// An absent record gives a default-constructed one with every optional member absent, so quota,
// total and used are all empty.
ShortResourceOutput take_short_resource(ShortResourceOutputWrapper&& w) {
    return value_or_empty(std::move(w.shortResource));
}

MarginShortQuotaOutput take_margin_short_quota(MarginShortQuotaOutputWrapper&& w) {
    return value_or_empty(std::move(w.marginShortQuota));
}

}  // namespace tellsar::models
