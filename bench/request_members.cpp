// Request-body members: our writer against rapidjson's Writer on the same
// members (mostly plain ASCII, some texts with characters to escape).
#include <benchmark/benchmark.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

#include "models/enums.h"

namespace {

const char* const kTexts[] = {"2330", "A123456789", "9801234", "\xe5\x8f\xb0\xe7\xa9\x8d\xe9\x9b\xbb",
                              "line\none \"quoted\" \\ tab\t", "580.5"};

void Ours(benchmark::State& state) {
    for (auto _ : state) {
        tellsar::json::ObjectWriter w;
        w.open();
        tellsar::models::write_market_type_field(w, tellsar::models::MarketType::Common);
        for (const char* t : kTexts) tellsar::models::write_str_field(w, "symbol", t);
        tellsar::models::write_optional_string_field(w, "price", std::nullopt);
        w.out += '}';
        benchmark::DoNotOptimize(w.out.data());
    }
}
BENCHMARK(Ours);

void Peer(benchmark::State& state) {
    for (auto _ : state) {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        w.StartObject();
        w.Key("marketType");
        w.String("1");
        for (const char* t : kTexts) {
            w.Key("symbol");
            w.String(t);
        }
        w.Key("price");
        w.Null();
        w.EndObject();
        benchmark::DoNotOptimize(buf.GetString());
    }
}
BENCHMARK(Peer);

}  // namespace

BENCHMARK_MAIN();
