// Request-body members: our writer against RapidJSON's Writer on the same
// members (mostly plain ASCII, some texts with characters to escape), the two
// texts checked identical first.
#include <benchmark/benchmark.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

#include "models/enums.h"
#include "rounds.h"

namespace {

const char* const kTexts[] = {"2330", "A123456789", "9801234", "\xe5\x8f\xb0\xe7\xa9\x8d\xe9\x9b\xbb",
                              "line\none \"quoted\" \\ tab\t", "580.5"};

std::string ours() {
    tellsar::json::ObjectWriter w;
    w.open();
    tellsar::models::write_market_type_field(w, tellsar::models::MarketType::Common);
    for (const char* t : kTexts) tellsar::models::write_str_field(w, "symbol", t);
    tellsar::models::write_optional_string_field(w, "price", std::nullopt);
    w.out += '}';
    return std::move(w.out);
}

void write_theirs(rapidjson::StringBuffer& buf) {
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
}

std::string theirs() {
    rapidjson::StringBuffer buf;
    write_theirs(buf);
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tellsar::bench;
    return run_all(argc, argv, [] {
        compare("request_members", [] {
            require(ours() == theirs(), "the two writers wrote different texts:\n" + ours() + "\n" + theirs());
            return Comparison{"a request body of 8 members (" + std::to_string(ours().size()) + " bytes)",
                              {{"ObjectWriter", [] { benchmark::DoNotOptimize(ours().data()); }}},
                              {"RapidJSON Writer", [] {
                                   rapidjson::StringBuffer buf;  // the text is used where it stands
                                   write_theirs(buf);
                                   benchmark::DoNotOptimize(buf.GetString());
                               }},
                              Ratio::Speed};
        });
    });
}
