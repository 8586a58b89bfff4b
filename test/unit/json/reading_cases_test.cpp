// The reference table: (record, body, expected text) rows, read whole with
// the in-memory position rule.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "json/fixtures.h"
#include "json/value.h"
#include "models/fill_records.h"

namespace tellsar::json::testing {
namespace {

// One table row: its physical line number in the file (kept for failure messages), the record name
// that picks a reader, the decoded body bytes, and the exact text the read must produce.
struct Case {
    int line;
    std::string record;
    std::string input;
    std::string expected;
};

// Reduces a read to one comparable string, "OK" on success or the full error text otherwise, so
// each row's expected column is checked with a plain string compare.
template <class T>
std::string outcome(std::string_view body) {
    auto r = read_record<T>(body);
    return r ? "OK" : r.error().text();
}

std::vector<Case> load_cases() {
    // Binary mode keeps the body and expected columns byte for byte on every platform; the path is
    // rooted at the source directory fixed at build time.
    std::ifstream in(std::string(TELLSAR_SOURCE_DIR) + "/test/data/json/reading-cases.tsv", std::ios::binary);
    std::vector<Case> cases;
    std::string line;
    // Counts every physical line, blanks and '#' comments included, so the row number in a failure
    // message points at the right line of the file.
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        if (line.empty() || line[0] == '#') continue;
        // Columns split at the first two tabs; everything after the second tab, including any
        // further tabs, is the expected text.
        const auto t1 = line.find('\t');
        const auto t2 = line.find('\t', t1 + 1);
        // The body column is a JSON string holding the exact bytes.
        auto body = parse_value(line.substr(t1 + 1, t2 - t1 - 1));
        // A body that doesn't parse as a JSON string is reported with its row number and then
        // dropped, rather than being read as wrong bytes.
        EXPECT_TRUE(body && body->is_string()) << "row " << no;
        if (!body || !body->is_string()) continue;
        cases.push_back({no, line.substr(0, t1), body->as_string(), line.substr(t2 + 1)});
    }
    return cases;
}

TEST(ReadingCases, EveryRowGivesItsExactText) {
    const std::map<std::string, std::function<std::string(std::string_view)>> readers = {
        {"LoginFirstStepResponse", outcome<LoginFirstStepResponse>},
        {"SimulationOrderOutput", outcome<SimulationOrderOutput>},
        {"ProgramTradingAgreementWrapper", outcome<ProgramTradingAgreementWrapper>},
        {"TradingSchedule", outcome<TradingSchedule>},
        {"RealtimeTokenOutput", outcome<RealtimeTokenOutput>},
        {"FilledRecordWrapper", outcome<models::FilledRecordWrapper>},
    };
    const auto cases = load_cases();
    // An unopened or truncated file would yield few or no rows and pass vacuously; this lower
    // bound catches that.
    ASSERT_GT(cases.size(), 100u);
    for (const auto& c : cases) {
        auto it = readers.find(c.record);
        // Each record name in the table must be registered above; an unknown name stops the test
        // instead of comparing against nothing.
        ASSERT_NE(it, readers.end()) << c.record;
        EXPECT_EQ(it->second(c.input), c.expected) << "row " << c.line << ": " << c.input;
    }
}

// read_body wraps read_record's error: the message gains the "Failed to read JSON: " prefix and
// the code is "GenericFailure"; empty input fails at column 0.
TEST(ReadingCases, BodyReadersPrefixTheText) {
    auto r = read_body<LoginFirstStepResponse>("{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Failed to read JSON: missing field `token` at line 1 column 2");
    EXPECT_EQ(r.error().code, "GenericFailure");
    auto empty = read_body<LoginFirstStepResponse>("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "Failed to read JSON: EOF while parsing a value at line 1 column 0");
}

TEST(ReadingCases, ValuesLandInTheirFields) {
    auto s = read_record<TradingSchedule>(
        "{\"regular\":{\"openTime\":\"09:00\",\"closeTime\":\"13:30\"},\"afterMarket\":[\"14:00\",\"14:30\"],"
        "\"oddLot\":{\"openTime\":\"a\",\"closeTime\":\"b\"},\"intradayOddLot\":{\"openTime\":\"c\",\"closeTime\":\"d\"},"
        "\"emg\":{\"openTime\":\"e\",\"closeTime\":\"f\"},\"isTradingDay\":true,\"lastTradingDay\":\"L\","
        "\"nextTradingDay\":\"N\",\"nextTradingDay2\":\"N2\"}");
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->regular.closeTime, "13:30");
    // afterMarket arrives as the two-element array ["14:00","14:30"] and still fills a time-range
    // record, the first element landing in openTime.
    EXPECT_EQ(s->afterMarket.openTime, "14:00");
    EXPECT_EQ(s->emg.closeTime, "f");
    EXPECT_TRUE(s->isTradingDay);
    EXPECT_EQ(s->nextTradingDay2, "N2");

    // Each element of the wrapper's data is either a positional array [account, statusCode] or an
    // object; the object form here leaves account empty.
    auto w = read_record<ProgramTradingAgreementWrapper>("[[[\"A1\",3],{\"statusCode\":-7}]]");
    ASSERT_TRUE(w) << w.error().text();
    ASSERT_EQ(w->data.size(), 2u);
    EXPECT_EQ(w->data[0].account, "A1");
    EXPECT_EQ(w->data[0].statusCode, 3);
    EXPECT_FALSE(w->data[1].account.has_value());
    EXPECT_EQ(w->data[1].statusCode, -7);

    // A decoded \u0000 stays inside the text.
    auto z = read_record<SimulationOrderOutput>("{\"requestNo\":\"a\\u0000b\"}");
    ASSERT_TRUE(z);
    EXPECT_EQ(*z->requestNo, std::string("a\0b", 3));
}

}  // namespace
}  // namespace tellsar::json::testing
