// Per-request cost of http_get next to a bare libcurl loop sending the same
// request to the same local keep-alive server, in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "http/http.h"
#include "loopback.h"

namespace {

constexpr std::string_view kBody =
    R"({"data":{"marketTime":"2024-05-01 09:30:00","isOpen":true,"workDate":"20240501"},"success":true})";

bench_support::KeepAliveServer& server() {
    static bench_support::KeepAliveServer s({{"/", std::string(kBody)}});
    return s;
}

constexpr const char* kPath = "/api/Sdk/MarketTime";
constexpr const char* kQuery = "date=2024-05-01";

void run_layer(tellsar::http::ApiClient& client) {
    auto r = tellsar::http::http_get(client, kPath, kQuery, "9801234");
    if (!r.ok() || r->body.size() != kBody.size()) std::abort();
    benchmark::DoNotOptimize(r->body.data());
}

// The same request with libcurl alone: same options, same headers, body kept.
struct BareCurl {
    bench_support::BareCurl curl{server().url() + kPath + "?" + kQuery,
                                 {"Authorization: Bearer token-of-the-session", "Account: 9801234", "SysCode: 4Z"}};
    void run() { benchmark::DoNotOptimize(curl.run(kBody.size()).data()); }
};

tellsar::http::ApiClient make_client() {
    tellsar::http::ApiClient client(server().url());
    client.token = "token-of-the-session";
    return client;
}

void BM_HttpGet(benchmark::State& state) {
    auto client = make_client();
    run_layer(client);
    for (auto _ : state) run_layer(client);
}
BENCHMARK(BM_HttpGet);

void BM_BareCurlGet(benchmark::State& state) {
    BareCurl bare;
    bare.run();
    for (auto _ : state) bare.run();
}
BENCHMARK(BM_BareCurlGet);

// Both requests alternated one by one, so drift in the machine hits both
// alike; "overhead" is the layer's time over the bare loop's, minus one.
void BM_LayerOverBare(benchmark::State& state) {
    auto client = make_client();
    BareCurl bare;
    run_layer(client);
    bare.run();
    const auto [layer, plain] =
        bench_support::alternated_seconds(state, [&] { run_layer(client); }, [&] { bare.run(); });
    state.counters["overhead"] = layer / plain - 1.0;
}
BENCHMARK(BM_LayerOverBare);

}  // namespace

BENCHMARK_MAIN();
