// How every benchmark here measures. A comparison is the library's side (one
// or more contenders) and a peer doing the same work. After a check that they
// give the same results (made by the bench before it hands them over), they
// run in interleaved rounds: in each round every contender has one turn of
// back-to-back calls, the one going first rotating from round to round, and
// before each turn the work the previous one left behind (records queued for
// the log thread) is finished. Each line is the median per call over the
// rounds with its range; each ratio is taken round by round (the same round's
// turns) and given as its median and range. The process logs as a program
// does: the logger is installed as a CoreSdk installs it, in a temporary
// working directory. Google Benchmark's row of a comparison times whole rounds;
// the figures follow it.
//
//   TELLSAR_BENCH_ROUNDS (default 21), TELLSAR_BENCH_TURN_MS (default 20)
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"

namespace tellsar::bench {

// Stops the run: a bench whose contenders disagree measures nothing.
[[noreturn]] inline void refuse(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "bench refused: %s\n", why.c_str());
    std::exit(2);
}

inline void require(bool ok, const std::string& why) {
    if (!ok) refuse(why);
}

// The first three fields of /proc/loadavg.
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

inline const std::string& log_home() {
    static const std::string dir = [] {
        char t[] = "/tmp/tellsar-bench-XXXXXX";
        if (!mkdtemp(t)) refuse("no temporary directory");
        return std::string(t);
    }();
    return dir;
}

// As a CoreSdk does (./log of the working directory, the writer thread), with
// a fresh temporary directory as the working directory, removed at exit after
// the log is written out.
inline void install_logger() {
    log_home();  // made before the handler below: it must outlive the handler's run
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(log_home(), ec);
    });
    if (chdir(log_home().c_str()) != 0) refuse("cannot enter " + log_home());
    log::setup();
    require(log::enabled(log::Level::Debug), "the logger is not installed");
}

// Finishes what a turn left behind before the next one starts.
inline void settle() { log::flush(); }

struct Contender {
    std::string name;
    std::function<void()> once;  // one call of the work
};

// Time: the contender's time over the peer's (and its own share, the part of
// its time the peer does not spend). Speed: the peer's time over the
// contender's (above 1 is faster than the peer).
enum class Ratio { Time, Speed };

struct Comparison {
    std::string what;             // one call's work, printed with the figures
    std::vector<Contender> ours;  // the library's side, each compared with the peer
    Contender peer;
    Ratio ratio = Ratio::Time;
    double bytes = 0;  // text handled per call, for a rate (0: none)
    // Run untimed before each turn, once the log has settled (files the turns
    // grow truncated, say).
    std::function<void()> tidy = nullptr;
};

namespace detail {

inline int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

inline int rounds() { return env_int("TELLSAR_BENCH_ROUNDS", 21); }

struct Range {
    double median, min, max;
};

inline Range range_of(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    const size_t n = xs.size();
    const double median = n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
    return {median, xs.front(), xs.back()};
}

inline std::string duration(double seconds) {
    char buf[32];
    if (seconds >= 1e-3) std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6) std::snprintf(buf, sizeof buf, "%.3f us", seconds * 1e6);
    else std::snprintf(buf, sizeof buf, "%.1f ns", seconds * 1e9);
    return buf;
}

inline std::string durations(const Range& r) {
    return duration(r.median) + " (" + duration(r.min) + " - " + duration(r.max) + ")";
}

inline std::string format(const char* fmt, double a, double b, double c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// The printed figures of each comparison, by name, for the reporter.
inline std::map<std::string, std::string>& summaries() {
    static std::map<std::string, std::string> m;
    return m;
}

// Seconds per call of `c` over `calls` calls, after settling.
inline double turn(const Comparison& cmp, const Contender& c, int calls) {
    settle();
    if (cmp.tidy) cmp.tidy();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) c.once();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / calls;
}

// Calls per turn for a turn of about `target` seconds (the quickest of three
// trials decides: a spell of load must not shorten every turn after it).
inline int calls_for(const Comparison& cmp, const Contender& c, double target) {
    int calls = 1;
    double each = turn(cmp, c, calls);
    while (each * calls < target / 4 && calls < (1 << 20)) each = turn(cmp, c, calls *= 4);
    for (int i = 0; i < 2; ++i) each = std::min(each, turn(cmp, c, calls));
    return std::clamp(static_cast<int>(target / each), 1, 1 << 20);
}

inline void run(benchmark::State& state, const std::string& name, const Comparison& c) {
    std::vector<const Contender*> all;
    for (const auto& o : c.ours) all.push_back(&o);
    all.push_back(&c.peer);
    const size_t n = all.size();
    const double target = env_int("TELLSAR_BENCH_TURN_MS", 20) / 1e3;
    std::vector<int> calls(n);
    for (size_t i = 0; i < n; ++i) calls[i] = calls_for(c, *all[i], target);
    for (size_t i = 0; i < n; ++i) turn(c, *all[i], calls[i]);  // a round to warm up

    std::vector<std::vector<double>> times(n);
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (round + k) % n;
            times[i].push_back(turn(c, *all[i], calls[i]));
        }
        ++round;
    }
    settle();
    if (c.tidy) c.tidy();

    std::string out = "  " + c.what + "; " + std::to_string(round) + " rounds, first contender rotated, log on\n";
    for (size_t i = 0; i < n; ++i) {
        const Range r = range_of(times[i]);
        out += "  " + all[i]->name + (i + 1 == n ? " (peer)" : "") + ": " + durations(r) + " a call";
        if (c.bytes > 0) out += format(", %.0f MB/s", c.bytes / r.median / 1e6, 0, 0);
        out += ", " + std::to_string(calls[i]) + (calls[i] == 1 ? " call" : " calls") + " a turn\n";
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        std::vector<double> ratios, shares;
        for (size_t k = 0; k < round; ++k) {
            const double ours = times[i][k], peer = times[n - 1][k];
            ratios.push_back(c.ratio == Ratio::Time ? ours / peer : peer / ours);
            shares.push_back((ours - peer) / ours * 100);
        }
        const Range r = range_of(ratios);
        out += "  " + all[i]->name + (c.ratio == Ratio::Time ? " time / peer's: " : " speed / peer's: ") +
               format("%.2fx (%.2f - %.2f)", r.median, r.min, r.max);
        if (c.ratio == Ratio::Time) {
            const Range s = range_of(shares);
            out += format(", own share %.0f%% (%.0f%% - %.0f%%)", s.median, s.min, s.max);
        }
        out += "\n";
        state.counters[n == 2 ? "ratio" : "ratio" + std::to_string(i + 1)] = r.median;
    }
    out += "  load average: " + load_average() + "\n";
    summaries()[name] = out;
}

// The console table, each comparison's figures under its row.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = summaries().find(run.run_name.function_name);
            if (it == summaries().end()) continue;
            std::printf("%s", it->second.c_str());
            std::fflush(stdout);
            summaries().erase(it);
        }
    }
};

}  // namespace detail

// Registers a comparison; `make` builds it (and checks its contenders agree)
// only when the comparison is selected to run.
inline void compare(const std::string& name, std::function<Comparison()> make) {
    benchmark::RegisterBenchmark(name.c_str(), [name, make](benchmark::State& state) {
        const Comparison c = make();
        detail::run(state, name, c);
    })->Iterations(detail::rounds())->Unit(benchmark::kMillisecond);
}

// main() of a bench: logger installed, the comparisons registered, the load
// printed before and after.
inline int run_all(int argc, char** argv, const std::function<void()>& register_comparisons) {
    install_logger();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_comparisons();
    std::printf("load average before: %s\n", load_average().c_str());
    detail::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("load average after: %s\n", load_average().c_str());
    benchmark::Shutdown();
    return 0;
}

}  // namespace tellsar::bench
