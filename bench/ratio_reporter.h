// The console output of a benchmark run, then one line comparing the bytes per
// second of our benchmark with its peer's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tellsar::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // `label` names our side in the line; `suffix` follows the ratio.
    RatioReporter(std::string ours, std::string peer, std::string label, std::string suffix = "")
        : ours_(std::move(ours)), peer_(std::move(peer)), label_(std::move(label)), suffix_(std::move(suffix)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates_[run.run_name.function_name] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ours = rates_.find(ours_);
        const auto peer = rates_.find(peer_);
        if (ours == rates_.end() || peer == rates_.end() || peer->second <= 0) return;
        std::printf("%s: %.1f MB/s, rapidjson SAX: %.1f MB/s, ratio %.2f%s\n", label_.c_str(), ours->second / 1e6,
                    peer->second / 1e6, ours->second / peer->second, suffix_.c_str());
    }

private:
    std::string ours_, peer_, label_, suffix_;
    std::map<std::string, double> rates_;
};

// Runs the registered benchmarks through `reporter`.
inline int run_with(RatioReporter& reporter, int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tellsar::bench
