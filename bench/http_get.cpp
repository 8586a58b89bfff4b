// Per-request cost of http_get next to a bare libcurl loop sending the same
// request to the same local keep-alive server, in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "http/http.h"

namespace {

constexpr std::string_view kBody =
    R"({"data":{"marketTime":"2024-05-01 09:30:00","isOpen":true,"workDate":"20240501"},"success":true})";

// Answers every request with the same 200 and keeps connections open. One
// thread serves every connection, so the two clients compared meet the same
// server.
class KeepAliveServer {
public:
    KeepAliveServer() {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listen_fd_, 16);
        reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(kBody.size()) + "\r\n\r\n" + std::string(kBody);
        std::thread([this] { loop(); }).detach();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void loop() {
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
        std::vector<std::string> pending{{}};
        char buf[8192];
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0) return;
            for (std::size_t i = fds.size(); i-- > 0;) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (i == 0) {
                    int fd = accept(listen_fd_, nullptr, nullptr);
                    if (fd < 0) continue;
                    int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    fds.push_back({fd, POLLIN, 0});
                    pending.emplace_back();
                    continue;
                }
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                bool open = n > 0;
                if (open) {
                    pending[i].append(buf, static_cast<size_t>(n));
                    std::size_t end;
                    while (open && (end = pending[i].find("\r\n\r\n")) != std::string::npos) {
                        pending[i].erase(0, end + 4);
                        open = write(fds[i].fd, reply_.data(), reply_.size()) ==
                               static_cast<ssize_t>(reply_.size());
                    }
                }
                if (!open) {
                    close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::string reply_;
};

KeepAliveServer& server() {
    static KeepAliveServer s;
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
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string body;
    std::string url = server().url() + kPath + "?" + kQuery;

    BareCurl() {
        headers = curl_slist_append(headers, "Authorization: Bearer token-of-the-session");
        headers = curl_slist_append(headers, "Account: 9801234");
        headers = curl_slist_append(headers, "SysCode: 4Z");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, br");
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    }
    ~BareCurl() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
    void run() {
        body.clear();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        long status = 0;
        if (curl_easy_perform(h) != CURLE_OK) std::abort();
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 || body.size() != kBody.size()) std::abort();
        benchmark::DoNotOptimize(body.data());
    }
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
    using clock = std::chrono::steady_clock;
    clock::duration layer{}, plain{};
    for (auto _ : state) {
        auto t0 = clock::now();
        run_layer(client);
        auto t1 = clock::now();
        bare.run();
        auto t2 = clock::now();
        layer += t1 - t0;
        plain += t2 - t1;
    }
    state.counters["overhead"] =
        std::chrono::duration<double>(layer).count() / std::chrono::duration<double>(plain).count() - 1.0;
}
BENCHMARK(BM_LayerOverBare);

}  // namespace

BENCHMARK_MAIN();
