// Reading a large answer: a list of 10,000 order-like records of 25 fields
// (mostly texts) read into records, next to rapidjson's SAX reader with a
// handler that only counts, over the same bytes. Prints both throughputs and
// their ratio.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "rapidjson_peer.h"
#include "ratio_reporter.h"

namespace {

namespace json = tellsar::json;

struct OrderRow {
    std::string workDate, branchNo, account, orderNo, preOrderNo, stockNo;
    std::optional<std::string> stockName;
    std::string buySell, marketType, priceType, orderType, timeInForce, orderPrice;
    int32_t orderQty = 0;
    std::optional<int32_t> filledQty, cancelQty;
    std::optional<double> avgPrice;
    std::string orderTime, lastTime, status;
    std::optional<std::string> errorCode, errorMessage, userDef, channel;
    bool canModify = false;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&OrderRow::workDate>("workDate"),
            json::field<&OrderRow::branchNo>("branchNo"),
            json::field<&OrderRow::account>("account"),
            json::field<&OrderRow::orderNo>("orderNo"),
            json::field<&OrderRow::preOrderNo>("preOrderNo"),
            json::field<&OrderRow::stockNo>("stockNo"),
            json::field<&OrderRow::stockName>("stockName"),
            json::field<&OrderRow::buySell>("buySell"),
            json::field<&OrderRow::marketType>("marketType"),
            json::field<&OrderRow::priceType>("priceType"),
            json::field<&OrderRow::orderType>("orderType"),
            json::field<&OrderRow::timeInForce>("timeInForce"),
            json::field<&OrderRow::orderPrice>("orderPrice"),
            json::field<&OrderRow::orderQty>("orderQty"),
            json::field<&OrderRow::filledQty>("filledQty"),
            json::field<&OrderRow::cancelQty>("cancelQty"),
            json::field<&OrderRow::avgPrice>("avgPrice"),
            json::field<&OrderRow::orderTime>("orderTime"),
            json::field<&OrderRow::lastTime>("lastTime"),
            json::field<&OrderRow::status>("status"),
            json::field<&OrderRow::errorCode>("errorCode"),
            json::field<&OrderRow::errorMessage>("errorMessage"),
            json::field<&OrderRow::userDef>("userDef"),
            json::field<&OrderRow::channel>("channel"),
            json::field<&OrderRow::canModify>("canModify"),
        };
        static constexpr json::RecordDesc desc{"OrderRow", fields};
        return desc;
    }
};

const std::string& answer() {
    static const std::string text = [] {
        static const char* const names[] = {"\xe5\x8f\xb0\xe7\xa9\x8d\xe9\x9b\xbb", "\xe9\xb4\xbb\xe6\xb5\xb7",
                                            "\xe8\x81\xaf\xe7\x99\xbc\xe7\xa7\x91", "ETF 0050"};
        std::string s = "[";
        char buf[1024];
        for (int i = 0; i < 10000; ++i) {
            const int n = std::snprintf(
                buf, sizeof buf,
                "%s{\"workDate\":\"20240%d1%d\",\"branchNo\":\"98%02d\",\"account\":\"00%05d\","
                "\"orderNo\":\"A%05d\",\"preOrderNo\":\"\",\"stockNo\":\"%04d\",\"stockName\":\"%s\","
                "\"buySell\":\"%s\",\"marketType\":\"T\",\"priceType\":\"L\",\"orderType\":\"0\","
                "\"timeInForce\":\"ROD\",\"orderPrice\":\"%d.%02d\",\"orderQty\":%d,\"filledQty\":%d,"
                "\"cancelQty\":null,\"avgPrice\":%d.%d,\"orderTime\":\"09:%02d:%02d.%03d\","
                "\"lastTime\":\"13:%02d:%02d.%03d\",\"status\":\"%s\",\"errorCode\":\"\","
                "\"errorMessage\":%s,\"userDef\":\"tag-%d\",\"channel\":null,\"canModify\":%s}",
                i ? "," : "", i % 9 + 1, i % 10, i % 100, i, i, 1000 + i % 9000, names[i % 4],
                i % 2 ? "B" : "S", 10 + i % 990, i % 100, (i % 20 + 1) * 1000, (i % 5) * 1000, 10 + i % 990,
                i % 10, i % 60, (i * 7) % 60, i % 1000, i % 60, (i * 3) % 60, (i * 11) % 1000,
                i % 3 ? "\xe5\xa7\x94\xe8\xa8\x97\xe6\x88\x90\xe5\x8a\x9f" : "Filled",
                i % 7 ? "null" : "\"\\u59d4\\u8a17\\u5931\\u6557: price \\\"out\\\" of range\"", i,
                i % 2 ? "true" : "false");
            s.append(buf, static_cast<size_t>(n));
        }
        s += "]";
        return s;
    }();
    return text;
}

void Records(benchmark::State& state) {
    const std::string& text = answer();
    for (auto _ : state) {
        auto rows = json::read_record_list<OrderRow>(text);
        if (!rows || rows->size() != 10000) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(rows->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(Records)->Unit(benchmark::kMillisecond);

void RapidJsonSax(benchmark::State& state) { tellsar::bench::rapidjson_sax(state, answer()); }
BENCHMARK(RapidJsonSax)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    tellsar::bench::RatioReporter reporter("Records", "RapidJsonSax", "records", " (bar 0.70)");
    return tellsar::bench::run_with(reporter, argc, argv);
}
