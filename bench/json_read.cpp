// Reading a large answer: a list of 10,000 order-like records of 25 fields
// (mostly texts) read into records, next to RapidJSON's SAX reader building
// the same records from the same bytes.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "rapidjson_peer.h"
#include "rounds.h"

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
    friend bool operator==(const OrderRow&, const OrderRow&) = default;
};

namespace peer = tellsar::bench::peer;
constexpr peer::Field<OrderRow> kPeerFields[] = {
    peer::field<&OrderRow::workDate>("workDate"),
    peer::field<&OrderRow::branchNo>("branchNo"),
    peer::field<&OrderRow::account>("account"),
    peer::field<&OrderRow::orderNo>("orderNo"),
    peer::field<&OrderRow::preOrderNo>("preOrderNo"),
    peer::field<&OrderRow::stockNo>("stockNo"),
    peer::field<&OrderRow::stockName>("stockName"),
    peer::field<&OrderRow::buySell>("buySell"),
    peer::field<&OrderRow::marketType>("marketType"),
    peer::field<&OrderRow::priceType>("priceType"),
    peer::field<&OrderRow::orderType>("orderType"),
    peer::field<&OrderRow::timeInForce>("timeInForce"),
    peer::field<&OrderRow::orderPrice>("orderPrice"),
    peer::field<&OrderRow::orderQty>("orderQty"),
    peer::field<&OrderRow::filledQty>("filledQty"),
    peer::field<&OrderRow::cancelQty>("cancelQty"),
    peer::field<&OrderRow::avgPrice>("avgPrice"),
    peer::field<&OrderRow::orderTime>("orderTime"),
    peer::field<&OrderRow::lastTime>("lastTime"),
    peer::field<&OrderRow::status>("status"),
    peer::field<&OrderRow::errorCode>("errorCode"),
    peer::field<&OrderRow::errorMessage>("errorMessage"),
    peer::field<&OrderRow::userDef>("userDef"),
    peer::field<&OrderRow::channel>("channel"),
    peer::field<&OrderRow::canModify>("canModify"),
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

std::vector<OrderRow> ours() {
    auto rows = json::read_record_list<OrderRow>(answer());
    if (!rows) tellsar::bench::refuse("the records were not read");
    return std::move(rows).value();
}

std::vector<OrderRow> theirs() {
    std::vector<OrderRow> rows;
    if (!peer::read_list<OrderRow>(answer(), kPeerFields, rows)) tellsar::bench::refuse("RapidJSON refused the text");
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tellsar::bench;
    return run_all(argc, argv, [] {
        compare("json_read", [] {
            const auto rows = ours();
            require(rows.size() == 10000 && rows == theirs(), "the two readers built different records");
            return Comparison{
                "10,000 order rows of 25 fields read into records (" + std::to_string(answer().size()) + " bytes)",
                {{"records", [] { benchmark::DoNotOptimize(ours().data()); }}},
                {"RapidJSON SAX -> records", [] { benchmark::DoNotOptimize(theirs().data()); }},
                Ratio::Speed,
                static_cast<double>(answer().size())};
        });
    });
}
