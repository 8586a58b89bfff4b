// Per-request cost of http_get (logging as a program's does) next to a bare
// libcurl loop sending the same request to the same local keep-alive server.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "http/http.h"
#include "loopback.h"
#include "rounds.h"

namespace {

constexpr std::string_view kBody =
    R"({"data":{"marketTime":"2024-05-01 09:30:00","isOpen":true,"workDate":"20240501"},"success":true})";

bench_support::KeepAliveServer& server() {
    static bench_support::KeepAliveServer s({{"/", std::string(kBody)}});
    return s;
}

constexpr const char* kPath = "/api/Sdk/MarketTime";
constexpr const char* kQuery = "date=2024-05-01";

std::string run_layer(tellsar::http::ApiClient& client) {
    auto r = tellsar::http::http_get(client, kPath, kQuery, "9801234");
    if (!r.ok() || r->body.size() != kBody.size()) tellsar::bench::refuse("http_get failed");
    return std::move(r->body);
}

tellsar::http::ApiClient make_client() {
    tellsar::http::ApiClient client(server().url());
    client.token = "token-of-the-session";
    return client;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tellsar::bench;
    return run_all(argc, argv, [] {
        compare("http_get", [] {
            // The same request with libcurl alone: same options, same headers, body kept.
            auto bare = std::make_shared<bench_support::BareCurl>(
                server().url() + kPath + "?" + kQuery,
                std::vector<std::string>{"Authorization: Bearer token-of-the-session", "Account: 9801234",
                                         "SysCode: 4Z"});
            auto client = std::make_shared<tellsar::http::ApiClient>(make_client());
            require(run_layer(*client) == kBody && bare->run(kBody.size()) == kBody,
                    "http_get and libcurl got different answers");
            return Comparison{"one GET of a " + std::to_string(kBody.size()) + "-byte answer on loopback keep-alive",
                              {{"http_get", [client] { benchmark::DoNotOptimize(run_layer(*client).data()); }}},
                              {"bare libcurl", [bare] { benchmark::DoNotOptimize(bare->run(kBody.size()).data()); }}};
        });
    });
}
