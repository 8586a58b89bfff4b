// Reading one pushed notification: parse_notification on an acknowledgement,
// a fill, and a fill whose symbol holds "ACK" (read twice: first as an
// acknowledgement), next to rapidjson's SAX reader with a handler that only
// counts, over the acknowledgement's bytes. Prints the ratio.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "models/notification.h"
#include "rapidjson_peer.h"
#include "ratio_reporter.h"

namespace {

using tellsar::models::NotificationEvent;
using tellsar::models::parse_notification;

const std::string kAck =
    R"({"workDate":"20240102","orderDateTime":"20240102090001123","orgRequestNo":"R0","sysCode":"4Z",)"
    R"("requestNo":"R1","isPreOrder":false,"orgPreOrderNo":"","priceType":"0","orderPrice":512.5,)"
    R"("orgQty":1000,"celQty":0,"canCancel":true,"errCode":null,"errMsg":"\u59d4\u8a17\u6210\u529f",)"
    R"("act":"N","beforeQty":0,"afterQty":1000,"timeInForce":"R","lineNo":"1","kind":"ACK",)"
    R"("account":"9801234","orderNo":"A0001","orgSysCode":"4Z","symbol":"2330",)"
    R"("symbolName":"台積電","boardLot":1000,"marketType":1,"buySell":"B","orderType":"0",)"
    R"("filledQty":0,"orderSeqNo":"S1"})";

std::string fill(const char* symbol) {
    return std::string(R"({"filledTime":"090001123","filledPrice":512.5,"payPrice":51250,"mktSeqNo":"M1",)"
                       R"("lineNo":"1","kind":"MAT","account":"9801234","orderNo":"A0001","orgSysCode":"4Z",)"
                       R"("symbol":")") +
           symbol + R"(","marketType":"1","buySell":"S","orderType":"0","filledQty":100,"orderSeqNo":"S1"})";
}

void Read(benchmark::State& state, const std::string& text, NotificationEvent::Kind kind) {
    for (auto _ : state) {
        auto ev = parse_notification(text);
        if (!ev || ev->kind() != kind) {
            state.SkipWithError("not read as expected");
            break;
        }
        benchmark::DoNotOptimize(ev->kind());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void Acknowledgement(benchmark::State& state) { Read(state, kAck, NotificationEvent::Kind::Ack); }
BENCHMARK(Acknowledgement);

void Fill(benchmark::State& state) { Read(state, fill("2330"), NotificationEvent::Kind::Mat); }
BENCHMARK(Fill);

void FillHoldingAck(benchmark::State& state) { Read(state, fill("ACKX"), NotificationEvent::Kind::Mat); }
BENCHMARK(FillHoldingAck);

void RapidJsonSax(benchmark::State& state) { tellsar::bench::rapidjson_sax(state, kAck); }
BENCHMARK(RapidJsonSax);

}  // namespace

int main(int argc, char** argv) {
    tellsar::bench::RatioReporter reporter("Acknowledgement", "RapidJsonSax", "acknowledgement", "");
    return tellsar::bench::run_with(reporter, argc, argv);
}
