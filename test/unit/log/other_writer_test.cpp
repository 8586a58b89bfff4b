// Another process may write to the daily file between a record's look at the
// file's end and its write, or between two calls of a write cut short:
// whatever it writes, each line of ours stands whole on a line of its own at
// least once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "log/file_text.h"
#include "log/logger.h"
#include "log/open_hook.h"
#include "log/processes.h"
#include "log/writev_hook.h"

namespace fs = std::filesystem;
using namespace tellsar::log;
using tellsar::test::contents_of;
using tellsar::test::shape;
using tellsar::test::Meanwhile;
using tellsar::test::run_together;
using tellsar::test::WriteOnlyOpen;
using tellsar::test::WritevHook;

namespace {

std::string line(const std::string& message) {
    return tellsar::base64_encode("[2024-05-01 09:30:00.120 +08:00 INFO t] " + message) + "\n";
}

std::string times(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(OtherWriter, EachLineOfOursStandsAloneAtLeastOnce) {
    setenv("TZ", "CST-8", 1);
    tzset();
    const fs::path dir = fs::path(TELLSAR_BINARY_DIR) / "log-test" / "other-writer";
    const fs::path file = dir / "program.log.20240501";
    const std::string half = "dGhlaXJz", other_half = "b3RoZXI", whole = "d2hvbGU=\n";
    const std::string next = line("next"), b0 = line("b0"), b1 = line("b1"), b2 = line("b2");
    const std::vector<std::string> one = {"next"}, burst = {"b0", "b1", "b2"};
    struct Case {
        const char* name;
        std::string before;            // theirs, in the file before our record's look at it
        std::vector<Meanwhile> steps;  // theirs and the cut, at each of our write calls in turn
        std::vector<std::string> ours;  // logged together
        std::string expected;           // the file after `before`
        bool write_only = false;        // our byte before cannot be read
    } cases[] = {
        {"a half line before our write", "", {{half}}, one, half + next + next},
        {"a whole line before our write", "", {{whole}}, one, whole + next},
        {"a half line before a burst's write", "", {{half}}, burst, half + b0 + b1 + b2 + b0},
        {"a half line before our write and before its copy", "", {{half}, {other_half}}, one,
         half + next + other_half + next + next},
        {"a half line before every write: the last copy after a line end of ours", "",
         std::vector<Meanwhile>(40, {half}), one,
         times(16, half + next) + half + "\n" + next},
        {"a write cut short, nothing between", "", {{"", 10}}, one, next},
        {"a whole line between the calls of a write cut short", "", {{"", 10}, {whole}}, one,
         next.substr(0, 10) + whole + next.substr(10) + next},
        {"a half line between the calls of a write cut in a line", "", {{"", b0.size() + 5}, {half}}, burst,
         b0 + b1.substr(0, 5) + half + b1.substr(5) + b2 + b1},
        {"a half line between the calls of a write cut at a line end", "", {{"", b0.size()}, {half}}, burst,
         b0 + half + b1 + b2 + b1},
        {"a cut line found by the look, a half line before the copy", half, {{}, {other_half}}, burst,
         b0 + other_half + b0 + b0 + b1 + b2},
        // Where nothing can be read, what another process wrote may end in a
        // half line: the line after it goes again, once, where it surely
        // stands alone: in the same call as the first (found by the look),
        // or after a line end of ours.
        {"write-only: a whole line before our write", "", {{whole}}, one, whole + next + "\n" + next, true},
        {"write-only: a half line before our write", "", {{half}}, burst, half + b0 + b1 + b2 + "\n" + b0, true},
        {"write-only: a line before every write: one copy", "", std::vector<Meanwhile>(40, {whole}), one,
         whole + next + whole + "\n" + next, true},
        {"write-only: a whole line found by the look", whole, {}, one, next + next, true},
        {"write-only: a half line found by the look, before a burst", half, {}, burst, b0 + b0 + b1 + b2, true},
        {"write-only: a line found by the look and another before the write", whole, {{whole}}, burst,
         whole + b0 + b0 + b1 + b2, true},
        {"write-only: a whole line between the calls of a write cut short", "", {{"", 10}, {whole}}, one,
         next.substr(0, 10) + whole + next.substr(10) + "\n" + next, true},
        {"write-only: a write cut between the two copies, a line before the second", whole,
         {{"", next.size()}, {whole}}, one, next + whole + next + "\n" + next, true},
        {"write-only: no other writer, nothing again", "", {}, burst, b0 + b1 + b2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::optional<WriteOnlyOpen> write_only;
        if (c.write_only) write_only.emplace(file.string());
        Logger logger(dir.string(), [] { return timespec{1714527000, 120000000}; });
        logger.log(Level::Info, "t", "mine");
        std::ofstream(file, std::ios::app) << c.before;
        std::vector<Line> lines;
        for (const auto& m : c.ours) lines.push_back({{}, m});
        ::testing::internal::CaptureStderr();
        {
            WritevHook hook(file.string(), c.steps);
            logger.log_each(Level::Info, "t", lines);
        }
        logger.log(Level::Info, "t", "last");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const std::string expected = line("mine") + c.before + c.expected + line("last");
        const std::string got = contents_of(file);
        EXPECT_TRUE(got == expected) << "lines of " << shape(got) << " bytes, not " << shape(expected);
    }
}

// Processes of the library write to one file none of them can read: each
// takes the others' records as maybe glued and writes its own again, but
// once, and never a copy of a copy.
TEST(OtherWriter, ProcessesSharingAWriteOnlyFileWriteEachRecordAtMostTwice) {
    setenv("TZ", "CST-8", 1);
    tzset();
    constexpr int kProcesses = 3, kEach = 4000;
    const fs::path dir = fs::path(TELLSAR_BINARY_DIR) / "log-test" / "write-only-shared";
    const fs::path file = dir / "program.log.20240501";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Another's line already there: each process's first record follows
    // bytes it cannot look at.
    std::ofstream(file) << line("theirs");
    auto message = [](int p, int i) { return std::to_string(p) + " " + std::to_string(i); };
    ASSERT_TRUE(run_together(kProcesses, [&](int p, const std::function<void()>& begin) {
        WriteOnlyOpen write_only(file.string());
        Logger logger(dir.string(), [] { return timespec{1714527000, 120000000}; });
        begin();
        // Records alone and records logged together, in turn.
        for (int i = 0; i < kEach;) {
            std::vector<std::string> texts;
            for (int n = i % 2 ? 3 : 1; n > 0 && i < kEach; --n) texts.push_back(message(p, i++));
            std::vector<Line> lines;
            for (const auto& t : texts) lines.push_back({{}, t});
            logger.log_each(Level::Info, "t", lines);
        }
    }));
    std::map<std::string, int> copies;
    size_t empty = 0, other = 0;
    std::istringstream in(contents_of(file));
    for (std::string l; std::getline(in, l);) {
        if (l.empty()) ++empty;
        else ++copies[l + "\n"];
    }
    int again = 0, most = 0, never = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kEach; ++i) {
            const auto it = copies.find(line(message(p, i)));
            const int n = it == copies.end() ? 0 : it->second;
            if (n == 0) ++never;
            if (n > 1) ++again;
            most = std::max(most, n);
            if (it != copies.end()) copies.erase(it);
        }
    for (const auto& [l, n] : copies) other += l == line("theirs") ? 0 : n;
    EXPECT_EQ(never, 0) << "records never alone";
    EXPECT_LE(most, 2) << "copies of one record at most";
    EXPECT_GE(again, kProcesses) << "each first record goes again";
    EXPECT_LE(empty, static_cast<size_t>(again)) << "empty lines";
    EXPECT_EQ(other, 0u) << "lines that are no record";
}

}  // namespace
