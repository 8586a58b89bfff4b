/*
 * Checks the stock-info answer records: alert prices read as numbers and then scaled, and the
 * wrappers for alert stocks, stock statuses, short resource and margin short quota. Each wrapper
 * is read from JSON and then unpacked by its take_ function. read_alert places one alert record
 * inside an alertStocks list, so record tests go through the same wrapper path. Refusals are
 * compared by message text. The last test calls the value readers directly on a json::Reader.
 */
#include "models/stock_info.h"

#include <gtest/gtest.h>

#include <string>

#include "models/model_test_support.h"

namespace tellsar::models {
namespace {

using testing::read_answer;
using testing::read_failure_message;

// The cases expect a division by 10000, rounded to two decimals with halves away from zero. 1850
// is 0.185 and gives 0.19, 1849 gives 0.18, 50 gives 0.01 and -50 gives -0.01. 49 and 18.5 come
// out below 0.005 and give 0.
TEST(AlertPrice, ScalesToTwoDecimalsOfTenThousandths) {
    const struct {
        double in;
        double out;
    } cases[] = {
        {185000, 18.5}, {123456, 12.35}, {1234567, 123.46}, {1850, 0.19}, {1849, 0.18},
        {-1850, -0.19}, {49, 0}, {50, 0.01}, {-50, -0.01}, {18.5, 0}, {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(scale_alert_price(c.in), c.out);
    }
}

// Object and array forms of the same alert. The array lists the thirteen values in field order,
// from marketType to dayTradingAndAccount98Status.
const std::string kAlert =
    R"({"marketType":2,"symbol":"2330","lowerLimitPrice":185000,"closingPrice":123456,"upperLimitPrice":1850,)"
    R"("alertStartDate":"s","alertEndDate":"e","alertHandlingMode":3,"stockName":"n","messageDescription":"m",)"
    R"("shortSellingAtParMark":"a","shortSellingAtParAllowed":"b","dayTradingAndAccount98Status":"c"})";
const std::string kAlertArray =
    R"([2,"2330",185000,123456,1850,"s","e",3,"n","m","a","b","c"])";

// A read error is passed on unchanged. A list that unpacks to anything but exactly one record
// fails with its own message.
Result<AlertStockOutput> read_alert(const std::string& record) {
    auto w = read_answer<AlertStockOutputWrapper>(R"({"alertStocks":[)" + record + "]}");
    if (!w) return fail(std::move(w).error());
    auto list = take_alert_stocks(std::move(w).value());
    if (list.size() != 1) return fail("not one record");
    return std::move(list[0]);
}

TEST(AlertStockOutput, ScaledPricesInBothForms) {
    for (const std::string& body : {kAlert, kAlertArray}) {
        SCOPED_TRACE(body);
        auto r = read_alert(body);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->lowerLimitPrice, 18.5);
        EXPECT_EQ(r->closingPrice, 12.35);
        EXPECT_EQ(r->upperLimitPrice, 0.19);
        EXPECT_EQ(r->marketType, 2);
        EXPECT_EQ(r->alertHandlingMode, 3);
        EXPECT_EQ(r->dayTradingAndAccount98Status, "c");
    }
    // marketType may be null. The prices are read as plain numbers and scaled: 18.5 gives 0.0,
    // -1850 gives -0.19, and 1e4 in exponent form gives 1.0.
    auto plain = read_alert(R"({"marketType":null,"lowerLimitPrice":18.5,"closingPrice":-1850,"upperLimitPrice":1e4,"alertHandlingMode":-1})");
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_FALSE(plain->marketType.has_value());
    EXPECT_EQ(plain->lowerLimitPrice, 0.0);
    EXPECT_EQ(plain->closingPrice, -0.19);
    EXPECT_EQ(plain->upperLimitPrice, 1.0);
}

TEST(AlertStockOutput, Refusals) {
    // Shared valid prices, so each case can leave out or break a single other field.
    const std::string prices = R"("lowerLimitPrice":1,"closingPrice":1,"upperLimitPrice":1)";
    const struct {
        std::string record;
        const char* error;
    } cases[] = {
        {R"({"lowerLimitPrice":1,"closingPrice":"18.5","upperLimitPrice":1,"alertHandlingMode":1})",
         "invalid type: string \"18.5\", expected f64"},
        {R"({"lowerLimitPrice":1,"closingPrice":null,"upperLimitPrice":1,"alertHandlingMode":1})",
         "invalid type: null, expected f64"},
        {R"({"lowerLimitPrice":1,"upperLimitPrice":1})", "missing field `closingPrice`"},
        {"{" + prices + "}", "missing field `alertHandlingMode`"},
        {"{" + prices + R"(,"marketType":"2","alertHandlingMode":1})", "invalid type: string \"2\", expected i32"},
        {"{" + prices + R"(,"alertHandlingMode":1.0})", "invalid type: floating point `1`, expected i32"},
        {"{" + prices + R"(,"alertHandlingMode":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {"{" + prices + R"(,"closingPrice":2,"alertHandlingMode":1})", "duplicate field `closingPrice`"},
        {kAlertArray.substr(0, kAlertArray.rfind(',')) + "]",
         "invalid length 12, expected struct AlertStockOutput with 13 elements"},
        {"null", "invalid type: null, expected struct AlertStockOutput"},
        {"5", "invalid type: integer `5`, expected struct AlertStockOutput"},
    };
    // The prices take neither strings nor null, and closingPrice and alertHandlingMode must be
    // present. The i32 fields refuse string digits, a floating value even when whole, and
    // 2147483648, one past the i32 maximum. Dropping the last array value leaves twelve, which
    // fails by length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(read_failure_message(read_alert(c.record)), c.error);
    }
}

TEST(StockInfoWrappers, AbsentValues) {
    // Missing, null and empty lists, and both one-element array forms of the wrapper, all unpack
    // to an empty vector.
    for (const char* body : {"{}", R"({"alertStocks":null})", R"({"alertStocks":[]})", "[[]]", "[null]"}) {
        SCOPED_TRACE(body);
        auto w = read_answer<AlertStockOutputWrapper>(body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        EXPECT_TRUE(take_alert_stocks(std::move(w).value()).empty());
    }
    for (const char* body : {"{}", R"({"stockStatuses":null})", R"({"stockStatuses":[]})"}) {
        SCOPED_TRACE(body);
        auto w = read_answer<StockStatusOutputWrapper>(body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        EXPECT_TRUE(take_stock_statuses(std::move(w).value()).empty());
    }
    // No record, a null or an empty object each unpack to a record with every field absent. The
    // unknown "Symbol" key is skipped.
    for (const char* body : {"{}", R"({"shortResource":null})", R"({"shortResource":{}})", R"({"Symbol":{"x":[1]}})"}) {
        SCOPED_TRACE(body);
        auto w = read_answer<ShortResourceOutputWrapper>(body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        auto rec = take_short_resource(std::move(w).value());
        EXPECT_FALSE(rec.quota || rec.total || rec.used);
    }
    for (const char* body : {"{}", R"({"marginShortQuota":null})", R"({"marginShortQuota":{}})"}) {
        SCOPED_TRACE(body);
        auto w = read_answer<MarginShortQuotaOutputWrapper>(body);
        ASSERT_TRUE(w.ok()) << w.error().message;
        auto rec = take_margin_short_quota(std::move(w).value());
        EXPECT_FALSE(rec.symbol || rec.kind || rec.dteMsg);
    }
}

// The reader's message of a failed wrapper read.
template <class W>
std::string failure(const char* body) {
    // Reads the body as wrapper W through json::read_body with kStockAnswerPositions and returns
    // only the failure text, so one table can mix wrapper types behind a single function pointer
    // type.
    return read_failure_message(json::read_body<W>(body, kStockAnswerPositions));
}

TEST(StockInfoWrappers, RecordsAndRefusals) {
    // The three-element array form of ShortResourceOutput is quota, total, used, so the null
    // leaves total absent.
    auto sr = read_answer<ShortResourceOutputWrapper>(R"({"shortResource":["100",null,"7"]})");
    ASSERT_TRUE(sr.ok()) << sr.error().message;
    auto rec = take_short_resource(std::move(sr).value());
    EXPECT_EQ(rec.quota, "100");
    EXPECT_FALSE(rec.total.has_value());
    EXPECT_EQ(rec.used, "7");

    // "Symbol" differs in case from symbol and is skipped, so symbol stays absent.
    auto mq = read_answer<MarginShortQuotaOutputWrapper>(R"({"marginShortQuota":{"kind":"k","dteMsg":"d","Symbol":"x"}})");
    ASSERT_TRUE(mq.ok()) << mq.error().message;
    auto q = take_margin_short_quota(std::move(mq).value());
    EXPECT_EQ(q.kind, "k");
    EXPECT_EQ(q.dteMsg, "d");
    EXPECT_FALSE(q.symbol.has_value());

    // A status list may mix the nine-element array form, whose last value is
    // internalControlDescription, with the object form.
    auto ss = read_answer<StockStatusOutputWrapper>(R"({"stockStatuses":[["1","2","3","4","5","6","7","8","9"],{"symbol":"s"}]})");
    ASSERT_TRUE(ss.ok()) << ss.error().message;
    auto statuses = take_stock_statuses(std::move(ss).value());
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].internalControlDescription, "9");
    EXPECT_EQ(statuses[1].symbol, "s");

    const struct {
        std::string (*read)(const char*);
        const char* body;
        const char* error;
    } cases[] = {
        {&failure<ShortResourceOutputWrapper>,
         R"({"shortResource":[]})", "invalid length 0, expected struct ShortResourceOutput with 3 elements"},
        {&failure<ShortResourceOutputWrapper>,
         R"({"shortResource":{"quota":100}})", "invalid type: integer `100`, expected a string"},
        {&failure<ShortResourceOutputWrapper>,
         R"({"shortResource":"x"})", "invalid type: string \"x\", expected struct ShortResourceOutput"},
        {&failure<StockStatusOutputWrapper>,
         R"({"stockStatuses":{}})", "invalid type: map, expected a sequence"},
        {&failure<StockStatusOutputWrapper>,
         R"({"stockStatuses":[["1","2","3","4","5","6","7","8","9","10"]]})", "trailing characters"},
        {&failure<StockStatusOutputWrapper>,
         R"({"stockStatuses":["s"]})", "invalid type: string \"s\", expected struct StockStatusOutput"},
        {&failure<AlertStockOutputWrapper>,
         "[]", "invalid length 0, expected struct AlertStockOutputWrapper with 1 element"},
        {&failure<AlertStockOutputWrapper>,
         "[[],[]]", "trailing characters"},
        {&failure<AlertStockOutputWrapper>,
         R"({"alertStocks":[],"alertStocks":[]})", "duplicate field `alertStocks`"},
        {&failure<MarginShortQuotaOutputWrapper>,
         R"({"marginShortQuota":["s"]})", "invalid length 1, expected struct MarginShortQuotaOutput with 12 elements"},
        {&failure<MarginShortQuotaOutputWrapper>,
         "null", "invalid type: null, expected struct MarginShortQuotaOutputWrapper"},
    };
    // A ten-value status is refused as trailing characters. The one-field AlertStockOutputWrapper
    // array form takes exactly one element, so both [] and [[],[]] fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(c.read(c.body), c.error);
    }
}

TEST(StockInfoWrappers, ValueReaders) {
    json::Reader r(R"(null)");
    // The optional list reader turns null into an empty optional rather than a failure.
    auto none = read_optional_alert_stock_list(r);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    json::Reader bare("null");
    // On the same null, the alert stock output reader expects a sequence and refuses. Its message
    // is compared as the reader gives it, with no prefix or position.
    auto refused = read_alert_stock_output(bare);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "invalid type: null, expected a sequence");

    json::Reader q(R"({"symbol":"2330"})");
    // For an object body the margin short quota reader returns an optional holding the record.
    auto quota = read_margin_short_quota_output(q);
    ASSERT_TRUE(quota.ok()) << quota.error().text();
    ASSERT_TRUE(quota->has_value());
    EXPECT_EQ((*quota)->symbol, "2330");
}

}  // namespace
}  // namespace tellsar::models
