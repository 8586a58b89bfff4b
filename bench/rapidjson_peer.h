// The peer of the reading benchmarks: RapidJSON's SAX reader with a handler
// that only counts events, over the same text.
#pragma once

#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <string>

namespace tellsar::bench {

struct SaxCounter : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SaxCounter> {
    size_t events = 0;
    bool Default() { ++events; return true; }
    bool String(const char*, rapidjson::SizeType, bool) { ++events; return true; }
    bool Key(const char*, rapidjson::SizeType, bool) { ++events; return true; }
};

inline void rapidjson_sax(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        SaxCounter c;
        rapidjson::Reader reader;
        rapidjson::StringStream in(text.c_str());
        if (reader.Parse(in, c).IsError()) {
            state.SkipWithError("rapidjson refused the text");
            break;
        }
        benchmark::DoNotOptimize(c.events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace tellsar::bench
