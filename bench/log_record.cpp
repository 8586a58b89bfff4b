// What logging a large answer body costs: the steps the HTTP layer runs on the
// calling thread (UTF-8 check, masking), the line encoding, and a whole
// record written directly next to the caller's share of a queued one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/base64.h"
#include "http/text.h"
#include "log/logger.h"

namespace {

// About 3 MB of answer-like JSON: ASCII keys, some multi-byte names, no secrets.
const std::string& body() {
    static const std::string b = [] {
        std::string s = R"({"data":[)";
        for (int i = 0; s.size() < 3 * 1024 * 1024; ++i) {
            if (i) s += ',';
            s += R"({"symbol":")" + std::to_string(2330 + i % 900) +
                 R"(","name":"台積電","orderNo":"A)" + std::to_string(100000 + i) +
                 R"(","price":"612.00","quantity":2000,"buySell":"B","status":30,"date":"2024/05/01"})";
        }
        return s + "]}";
    }();
    return b;
}

const std::string& log_dir() {
    static const std::string d = [] {
        char t[] = "/tmp/tellsar-bench-log-XXXXXX";
        std::string dir = mkdtemp(t) ? t : "/tmp";
        return dir;
    }();
    return d;
}

void BM_MakeValidUtf8(benchmark::State& state) {
    std::string text = body();
    for (auto _ : state) {
        tellsar::http::make_valid_utf8(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_MakeValidUtf8)->Unit(benchmark::kMillisecond);

void BM_MaskSecrets(benchmark::State& state) {
    for (auto _ : state) {
        std::string record = tellsar::http::mask_secrets(body(), "Response body: ");
        benchmark::DoNotOptimize(record.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_MaskSecrets)->Unit(benchmark::kMillisecond);

void BM_Base64(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tellsar::base64_encode(body()).data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_Base64)->Unit(benchmark::kMillisecond);

// The whole record on the calling thread: stamp, encoding, write.
void BM_LogRecordDirect(benchmark::State& state) {
    tellsar::log::Logger logger(log_dir());
    const std::string_view parts[] = {"Response body: ", body()};
    for (auto _ : state) logger.log(tellsar::log::Level::Info, "bench", parts);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_LogRecordDirect)->Unit(benchmark::kMillisecond)->Iterations(30);  // 4 MB of file each

// The caller's share when the writer thread runs: the record is handed over
// (moved, as the HTTP layer does); the writing is left out of the time.
void BM_LogRecordQueued(benchmark::State& state) {
    tellsar::log::Logger logger(log_dir());
    if (!logger.start_writer()) std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        logger.flush();
        std::string record = body();
        state.ResumeTiming();
        logger.log(tellsar::log::Level::Info, "bench", std::move(record));
    }
    logger.flush();
}
BENCHMARK(BM_LogRecordQueued)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same for a body with nothing to mask, given as heading and body: the
// caller's share is one copy of the joined text.
void BM_LogRecordQueuedParts(benchmark::State& state) {
    tellsar::log::Logger logger(log_dir());
    if (!logger.start_writer()) std::abort();
    const std::string_view parts[] = {"Response body: ", body()};
    for (auto _ : state) {
        state.PauseTiming();
        logger.flush();
        state.ResumeTiming();
        logger.log(tellsar::log::Level::Info, "bench", parts);
    }
    logger.flush();
}
BENCHMARK(BM_LogRecordQueuedParts)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (log_dir() != "/tmp") std::filesystem::remove_all(log_dir());
}
