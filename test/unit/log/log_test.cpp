#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "log/logger.h"
#include "log/file_text.h"
#include "log/processes.h"

namespace fs = std::filesystem;
using namespace tellsar::log;
using tellsar::test::contents_of;
using tellsar::test::run_together;
using tellsar::test::shape;

namespace {

std::string base64_decode(const std::string& in) {
    static const std::string chars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned val = 0;
    int bits = -8;
    for (char c : in) {
        if (c == '=') break;
        auto pos = chars.find(c);
        if (pos == std::string::npos) return "<bad base64>";
        val = (val << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((val >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// 2024-05-01 at UTC+8 (a POSIX zone, so no tzdata is needed).
constexpr time_t kMay1_0930 = 1714527000;  // 2024-05-01 09:30:00 +08:00

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "CST-8", 1);
        tzset();
        dir_ = fs::path(TELLSAR_BINARY_DIR) / "log-test" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    Clock fixed_clock() {
        return [this] { return now_; };
    }
    fs::path dir_;
    timespec now_{kMay1_0930, 120000000};
};

TEST_F(LogTest, TimeStampFractionDigitsAndOffset) {
    struct Case {
        long nanos;
        const char* expected;
    } cases[] = {
        {0, "2024-05-01 09:30:00 +08:00"},
        {120000000, "2024-05-01 09:30:00.120 +08:00"},
        {123456000, "2024-05-01 09:30:00.123456 +08:00"},
        {1000, "2024-05-01 09:30:00.000001 +08:00"},
        {123456789, "2024-05-01 09:30:00.123456789 +08:00"},
        {1, "2024-05-01 09:30:00.000000001 +08:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_time_stamp({kMay1_0930, c.nanos}), c.expected) << c.nanos;
        EXPECT_EQ(line_time({kMay1_0930, c.nanos}).stamp, c.expected) << c.nanos;
    }
    EXPECT_EQ(line_time({kMay1_0930, 0}).day, "20240501");

    setenv("TZ", "NST+2:30", 1);  // negative offset with minutes
    tzset();
    EXPECT_EQ(format_time_stamp({kMay1_0930, 0}), "2024-04-30 23:00:00 -02:30");
    // The line's stamp and its file's day come from the same local time.
    const LineTime before_midnight = line_time({kMay1_0930, 0});
    EXPECT_EQ(before_midnight.stamp, "2024-04-30 23:00:00 -02:30");
    EXPECT_EQ(before_midnight.day, "20240430");
}

TEST_F(LogTest, RoutesByTargetAndEncodesProgramLog) {
    Logger logger(dir_.string(), fixed_clock());
    for (const char* f : {"program.log.20240501", "client.log.20240501", "notify.log.20240501"})
        EXPECT_TRUE(fs::exists(dir_ / f)) << f;

    logger.log(Level::Info, "core_sdk::tellsar::http", "Response received - Status: 200");
    logger.log(Level::Warn, "client", "to client");
    logger.log(Level::Error, "notify", "to notify");
    logger.log(Level::Debug, "x", "line one\nline two");
    logger.log(Level::Trace, "x", "dropped");

    auto program = lines_of(dir_ / "program.log.20240501");
    ASSERT_EQ(program.size(), 3u);
    EXPECT_EQ(base64_decode(program[0]),
              "[2024-05-01 09:30:00.120 +08:00 INFO core_sdk::tellsar::http] Response received - "
              "Status: 200");
    EXPECT_EQ(base64_decode(program[1]), "[2024-05-01 09:30:00.120 +08:00 WARN client] to client");
    EXPECT_EQ(base64_decode(program[2]),
              "[2024-05-01 09:30:00.120 +08:00 DEBUG x] line one\nline two");

    // Nothing writes the client and notify logs: they are opened and stay empty.
    EXPECT_EQ(fs::file_size(dir_ / "client.log.20240501"), 0u);
    EXPECT_EQ(fs::file_size(dir_ / "notify.log.20240501"), 0u);
}

// A body of any size is one line of the program log, whole, whatever its
// length falls on against the writer's slices.
TEST_F(LogTest, LongMessagesAreOneLineEach) {
    Logger logger(dir_.string(), fixed_clock());
    std::vector<std::string> messages;
    for (size_t n : {49150u, 49151u, 49152u, 49153u, 200000u}) {
        std::string m(n, '\0');
        for (size_t i = 0; i < n; ++i) m[i] = static_cast<char>((i * 7919) % 251 + (i % 3 == 0 ? 3 : 0));
        messages.push_back(std::move(m));
    }
    for (const auto& m : messages) logger.log(Level::Info, "t", m);
    auto program = lines_of(dir_ / "program.log.20240501");
    ASSERT_EQ(program.size(), messages.size());
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(base64_decode(program[i]) == "[2024-05-01 09:30:00.120 +08:00 INFO t] " + messages[i])
            << "message of " << messages[i].size() << " bytes";
}

TEST_F(LogTest, SwitchesFileAtFirstRecordAfterMidnight) {
    now_ = {kMay1_0930 + 14 * 3600 + 29 * 60 + 59, 0};  // 23:59:59
    Logger logger(dir_.string(), fixed_clock());
    logger.log(Level::Info, "t", "before");
    now_.tv_sec += 1;  // 00:00:00 on May 2
    EXPECT_FALSE(fs::exists(dir_ / "program.log.20240502"));
    logger.log(Level::Info, "t", "after");
    auto day1 = lines_of(dir_ / "program.log.20240501");
    auto day2 = lines_of(dir_ / "program.log.20240502");
    ASSERT_EQ(day1.size(), 1u);
    ASSERT_EQ(day2.size(), 1u);
    EXPECT_EQ(base64_decode(day2[0]), "[2024-05-02 00:00:00 +08:00 INFO t] after");
    // Outputs switch on their own records: the client file of May 2 is opened only
    // when a client record arrives.
    EXPECT_FALSE(fs::exists(dir_ / "client.log.20240502"));
}

// The day's file is opened once: moved away, removed or replaced at its
// name, it keeps the day's records, and the next day's opens by name.
TEST_F(LogTest, FileMovedAwayKeepsTheDaysRecords) {
    const fs::path file = dir_ / "program.log.20240501";
    const fs::path away = dir_ / "moved";
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        const char* kept;  // where the day's records went on
    } cases[] = {
        {"renamed", [&] { fs::rename(file, away); }, "moved"},
        {"replaced", [&] { fs::rename(file, away); std::ofstream(file) << ""; }, "moved"},
        {"deleted", [&] { fs::remove(file); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        now_ = {kMay1_0930, 120000000};
        Logger logger(dir_.string(), fixed_clock());
        logger.log(Level::Info, "t", "before");
        c.meanwhile();
        logger.log(Level::Info, "t", "after");
        if (c.kept) {
            EXPECT_EQ(lines_of(dir_ / c.kept).size(), 2u);
        }
        EXPECT_EQ(fs::exists(file) ? fs::file_size(file) : 0u, 0u);
        now_.tv_sec += 86400;
        logger.log(Level::Info, "t", "next day");
        EXPECT_EQ(lines_of(dir_ / "program.log.20240502").size(), 1u);
    }
}

TEST_F(LogTest, ConcurrentWritersNeverMixLines) {
    Logger logger(dir_.string(), system_clock_now);
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                logger.log(Level::Info, "t", "thread " + std::to_string(t) + " record " +
                                                 std::to_string(i) + std::string(200, 'x'));
        });
    for (auto& th : threads) th.join();
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        if (entry.path().filename().string().rfind("program.log.", 0) != 0) continue;
        for (const auto& line : lines_of(entry.path())) {
            const std::string l = base64_decode(line);
            auto pos = l.find("] thread ");
            ASSERT_NE(pos, std::string::npos) << l;
            ASSERT_EQ(l.size() - l.find('x'), 200u) << l;
            seen.insert(l.substr(pos));
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(LogTest, UnwritableFileIsReportedOnStandardErrorAndRetried) {
    fs::path gone = dir_ / "missing";
    Logger logger(gone.string(), fixed_clock());  // the directory does not exist
    ::testing::internal::CaptureStderr();
    logger.log(Level::Info, "t", "lost");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error performing logging.\n\tattempted to log: ", 0), 0u) << err;
    EXPECT_NE(err.find("\n\trecord: "), std::string::npos);
    EXPECT_NE(err.find("\n\tlogging error: No such file or directory"), std::string::npos) << err;

    fs::create_directories(gone);  // the next record opens the file
    logger.log(Level::Info, "t", "kept");
    auto lines = lines_of(gone / "program.log.20240501");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(base64_decode(lines[0]), "[2024-05-01 09:30:00.120 +08:00 INFO t] kept");
}

std::string big(const std::string& tag, size_t size = Logger::kQueuedFrom + 7) {
    std::string s = tag + ":";
    while (s.size() < size) s += static_cast<char>('a' + s.size() % 26);
    return s;
}

// Messages of the program log, decoded, with the "[stamp LEVEL target] " head cut.
std::vector<std::string> messages_of(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& l : lines_of(p)) {
        std::string text = base64_decode(l);
        out.push_back(text.substr(text.find("] ") + 2));
    }
    return out;
}

// A file's last line may be cut when it is opened: the process writing it
// was killed, or is writing it still. Nothing is written at opening, since a
// line end then would split the line of one still writing, or follow it as
// an empty line; the next record decides as at any record, ending a line
// left cut and then going again on a line of its own. A file that gets no
// record is left as it was.
TEST_F(LogTest, LineCutAtOpeningIsLeftToTheNextRecord) {
    const std::string next =
        tellsar::base64_encode("[2024-05-01 09:30:00.120 +08:00 INFO client] next") + "\n";
    struct Case {
        const char* name;
        std::string before;     // the files when the logger opens them
        std::string meanwhile;  // another process's write to them after that
        std::string expected;   // program.log at the end
    } cases[] = {
        {"empty", "", "", next},
        {"whole", "d2hvbGU=\n", "", "d2hvbGU=\n" + next},
        {"cut, its writer gone", "Y3V0IHNo", "", "Y3V0IHNo" + next + next},
        {"cut, its writer ending it", "dGhlaXJzIG", "xpbmU=\n", "dGhlaXJzIGxpbmU=\n" + next},
    };
    const char* const files[] = {"program.log.20240501", "client.log.20240501"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* f : files) std::ofstream(dir_ / f) << c.before;
        {
            Logger logger(dir_.string(), fixed_clock());
            for (const char* f : files) std::ofstream(dir_ / f, std::ios::app) << c.meanwhile;
            logger.log(Level::Info, "client", "next");
        }
        const std::string got = contents_of(dir_ / files[0]);
        EXPECT_TRUE(got == c.expected) << "lines of " << shape(got) << " bytes, not " << shape(c.expected);
        EXPECT_EQ(contents_of(dir_ / files[1]), c.before + c.meanwhile);
    }
}

// A thread's wait returns once the records it queued are in the file; after
// the logger it queued to is gone, a new one at the same place does not wait.
TEST_F(LogTest, WaitOwnReturnsOnceTheThreadsRecordsAreWritten) {
    std::optional<Logger> logger;
    logger.emplace(dir_.string(), fixed_clock());
    ASSERT_TRUE(logger->start_writer());
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back(big("own " + std::to_string(i), 4 << 20));
        logger->log(Level::Info, "t", expected.back());
    }
    logger->log(Level::Info, "t", "small, behind them");
    expected.push_back("small, behind them");
    logger->wait_own();
    EXPECT_EQ(messages_of(dir_ / "program.log.20240501"), expected);

    logger->log(Level::Info, "t", big("written by the destructor"));
    logger.reset();
    logger.emplace(dir_.string(), fixed_clock());
    ASSERT_TRUE(logger->start_writer());
    logger->wait_own();
}

TEST_F(LogTest, QueuedAndDirectRecordsKeepTheirOrder) {
    Logger logger(dir_.string(), fixed_clock());
    ASSERT_TRUE(logger.start_writer());
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        std::string small = "small " + std::to_string(i);
        std::string large = big("large " + std::to_string(i), Logger::kQueuedFrom + i * 1000);
        expected.push_back(small);
        expected.push_back(large);
        logger.log(Level::Info, "t", small);
        if (i % 3 == 0) {
            logger.log(Level::Info, "t", std::string(large));  // handed over
        } else if (i % 3 == 1) {
            logger.log(Level::Info, "t", std::string_view(large));  // copied
        } else {
            const std::string_view parts[] = {std::string_view(large).substr(0, 5),
                                              std::string_view(large).substr(5)};
            logger.log(Level::Info, "t", parts);  // joined
        }
    }
    logger.flush();
    EXPECT_EQ(messages_of(dir_ / "program.log.20240501"), expected);

    // Nothing queued: a small record is in the file when the call returns.
    logger.log(Level::Info, "t", "right away");
    EXPECT_EQ(messages_of(dir_ / "program.log.20240501").back(), "right away");
}

TEST_F(LogTest, EachThreadsRecordsStayInOrderThroughTheQueue) {
    auto logger = std::make_unique<Logger>(dir_.string(), fixed_clock());
    ASSERT_TRUE(logger->start_writer());
    constexpr int kThreads = 4, kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string tag = std::to_string(t) + " " + std::to_string(i);
                logger->log(Level::Info, "t", i % 3 == 0 ? big(tag) : tag + ":");
            }
        });
    for (auto& th : threads) th.join();
    logger.reset();  // the destructor writes what is still queued

    std::vector<int> next(kThreads, 0);
    for (const auto& m : messages_of(dir_ / "program.log.20240501")) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(m.c_str(), "%d %d:", &t, &i), 2) << m.substr(0, 40);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
        std::string tag = std::to_string(t) + " " + std::to_string(i);
        EXPECT_EQ(m, i % 3 == 0 ? big(tag) : tag + ":");
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach) << "thread " << t;
}

TEST_F(LogTest, QueuedRecordKeepsTheTimeAndDayItWasMadeAt) {
    now_ = {kMay1_0930 + 14 * 3600 + 29 * 60 + 59, 500000000};  // 23:59:59.500
    Logger logger(dir_.string(), fixed_clock());
    ASSERT_TRUE(logger.start_writer());
    const std::string large = big("before");
    logger.log(Level::Info, "t", large);
    now_ = {now_.tv_sec + 1, 0};  // 00:00:00 on May 2, possibly before the record is written
    logger.log(Level::Info, "t", "after");
    logger.flush();

    auto day1 = lines_of(dir_ / "program.log.20240501");
    auto day2 = lines_of(dir_ / "program.log.20240502");
    ASSERT_EQ(day1.size(), 1u);
    ASSERT_EQ(day2.size(), 1u);
    EXPECT_EQ(base64_decode(day1[0]), "[2024-05-01 23:59:59.500 +08:00 INFO t] " + large);
    EXPECT_EQ(base64_decode(day2[0]), "[2024-05-02 00:00:00 +08:00 INFO t] after");
}

TEST_F(LogTest, QueuedRecordThatCannotBeWrittenIsReported) {
    fs::path gone = dir_ / "missing";
    Logger logger(gone.string(), fixed_clock());
    ASSERT_TRUE(logger.start_writer());
    const std::string large = big("lost");
    ::testing::internal::CaptureStderr();
    logger.log(Level::Warn, "t", large);
    logger.flush();
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line =
        tellsar::base64_encode("[2024-05-01 09:30:00.120 +08:00 WARN t] " + large);
    EXPECT_EQ(err, "Error performing logging.\n\tattempted to log: " + line +
                       "\n\trecord: Record { level: WARN, target: \"t\", args: \"" + large +
                       "\" }\n\tlogging error: No such file or directory (os error 2)\n");

    fs::create_directories(gone);
    logger.log(Level::Warn, "t", big("kept"));
    logger.flush();
    EXPECT_EQ(messages_of(gone / "program.log.20240501"), std::vector<std::string>{big("kept")});
}

// Records logged together: each its own line, in order, in every file its
// target goes to; direct, or behind queued records, or with long ones among
// short ones, or when the file cannot be opened (each reported alone).
TEST_F(LogTest, RecordsLoggedTogetherAreEachALineInOrder) {
    auto make = [](int from, int to, size_t long_every = 0) {
        std::vector<std::string> ms;
        for (int i = from; i < to; ++i)
            ms.push_back(long_every && i % long_every == 0 ? big("m" + std::to_string(i), 70000 + i)
                                                           : "m" + std::to_string(i) + " " + std::string(i % 700, 'x'));
        return ms;
    };
    // Every other line has a head of its own.
    auto lines_of_messages = [](const std::vector<std::string>& ms) {
        std::vector<Line> lines;
        for (size_t i = 0; i < ms.size(); ++i)
            lines.push_back(i % 2 ? Line{std::string_view(ms[i]).substr(0, 2), ms[i].substr(2)} : Line{{}, ms[i]});
        return lines;
    };
    Logger logger(dir_.string(), fixed_clock());
    ASSERT_TRUE(logger.start_writer());
    std::vector<std::string> expected;
    auto add = [&](const std::vector<std::string>& ms) {
        expected.insert(expected.end(), ms.begin(), ms.end());
        auto lines = lines_of_messages(ms);
        logger.log_each(Level::Info, "t", lines);
    };
    add(make(0, 500));  // direct, over several gathered writes
    logger.log(Level::Info, "t", big("queued"));
    expected.push_back(big("queued"));
    add(make(500, 600));  // behind a queued record: queued too
    add(make(600, 640, 13));  // long ones among short ones
    add({"alone"});
    logger.flush();
    EXPECT_EQ(messages_of(dir_ / "program.log.20240501"), expected);

    std::vector<Line> plain = {{"", "a"}, {"b", "\nc"}, {"d", ""}};
    logger.log_each(Level::Warn, "client", plain);
    const auto all = messages_of(dir_ / "program.log.20240501");
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()), (std::vector<std::string>{"a", "b\nc", "d"}));

    fs::path gone = dir_ / "missing";
    Logger lost(gone.string(), fixed_clock());
    ::testing::internal::CaptureStderr();
    std::vector<Line> two = {{"o", "ne"}, {"", "two"}};
    lost.log_each(Level::Info, "t", two);
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (const char* m : {"one", "two"}) {
        const std::string line = tellsar::base64_encode(std::string("[2024-05-01 09:30:00.120 +08:00 INFO t] ") + m);
        EXPECT_NE(err.find("attempted to log: " + line + "\n\trecord: Record { level: INFO, target: \"t\", args: \"" +
                           m + "\" }"),
                  std::string::npos)
            << err;
    }
}

TEST_F(LogTest, QueuedRecordIsWrittenWholeAtProcessExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with no logger yet
    const std::string large = big("at exit", 3 * 1024 * 1024);
    EXPECT_EXIT(
        {
            install(std::make_unique<Logger>(dir_.string()));
            write(Level::Info, "t", std::string(large));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("program.log.", 0) == 0)
            for (const auto& m : messages_of(e.path())) found.push_back(m);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0] == large) << found[0].size() << " bytes of " << large.size();
}

// Read ("syscr:") or write ("syscw:") calls this thread has made so far, as
// the kernel counts them, less the reads made here to learn them; -1 where
// it keeps no count.
long io_calls(const std::string& which) {
    thread_local long own_reads = 0;
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);  // one read, counted after it
    ::close(fd);
    if (n <= 0) return -1;
    std::istringstream in(std::string(text, static_cast<size_t>(n)));
    const long before = own_reads++;
    for (std::string key; in >> key;) {
        long count = -1;
        if (!(in >> count)) break;
        if (key == which) return which == "syscr:" ? count - before : count;
    }
    return -1;
}

long write_calls() { return io_calls("syscw:"); }

// Another process's line can land between two writes of one record, but not
// inside one write to a file opened for appending: every record, however
// long or however many parts it comes in, is one write call. While nobody
// else writes to the file, it is not read.
TEST_F(LogTest, EachRecordIsOneWriteCall) {
    if (write_calls() < 0) GTEST_SKIP() << "no write count in /proc/thread-self/io";
    Logger logger(dir_.string(), fixed_clock());
    std::vector<std::string> expected;
    const long reads = io_calls("syscr:");
    for (size_t n : {100u, 49151u, 49152u, 49153u, 65536u, 200000u, 3u << 20}) {
        expected.push_back(big(std::to_string(n), n));
        const long before = write_calls();
        logger.log(Level::Info, "t", expected.back());
        EXPECT_EQ(write_calls() - before, 1) << "message of " << n << " bytes";
    }
    EXPECT_EQ(io_calls("syscr:"), reads);
    // More parts than one writev call takes.
    std::vector<std::string_view> parts;
    const std::string piece = big("part", 97);
    for (int i = 0; i < 2000; ++i) parts.push_back(piece);
    expected.push_back(joined(parts));
    const long before = write_calls();
    logger.log(Level::Info, "t", std::span<const std::string_view>(parts));
    EXPECT_EQ(write_calls() - before, 1) << "message of 2000 parts";
    EXPECT_EQ(messages_of(dir_ / "program.log.20240501"), expected);
}

// Processes sharing the daily file: each writes long records and short ones
// at once with the others, and every line of the file is one record, whole.
// A line seen growing under another's write is not taken for one left cut:
// no empty line follows it.
TEST_F(LogTest, ProcessesSharingAFileKeepEveryLineWhole) {
    constexpr int kProcesses = 3, kEach = 30;
    auto message = [](int p, int i) {
        const std::string tag = std::to_string(p) + " " + std::to_string(i);
        return i % 2 ? tag + ":" : big(tag, 150000 + i);
    };
    ASSERT_TRUE(run_together(kProcesses, [&](int p, const std::function<void()>& begin) {
        Logger logger(dir_.string(), fixed_clock());
        begin();
        for (int i = 0; i < kEach; ++i) logger.log(Level::Info, "t", message(p, i));
    }));
    std::vector<int> next(kProcesses, 0);
    size_t broken = 0;
    for (const auto& line : lines_of(dir_ / "program.log.20240501")) {
        const std::string text = base64_decode(line);
        int p = -1, i = -1;
        if (text.rfind("[2024-05-01 09:30:00.120 +08:00 INFO t] ", 0) != 0 ||
            std::sscanf(text.c_str() + text.find("] ") + 2, "%d %d:", &p, &i) != 2 || p < 0 || p >= kProcesses ||
            i != next[p] || text.substr(text.find("] ") + 2) != message(p, i)) {
            ++broken;
            continue;
        }
        ++next[p];
    }
    EXPECT_EQ(broken, 0u);
    for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(next[p], kEach) << "process " << p;
}

// A write the disk cuts short (here the file size limit, which cuts a write
// at the limit and refuses the next one as a full disk does) leaves a line
// without its end; once there is room again, the next record still begins a
// line of its own. Nothing written, nothing to end: no empty line. A line
// another process left cut, that a record of ours could not go after, is
// still taken for cut at the next record.
TEST_F(LogTest, RecordAfterAWriteCutShortBeginsALineOfItsOwn) {
    const std::string stamp = "[2024-05-01 09:30:00.120 +08:00 INFO t] ";
    const std::string after = tellsar::base64_encode(stamp + "after") + "\n";
    const std::string mine = tellsar::base64_encode(stamp + "mine") + "\n";
    const fs::path file = dir_ / "program.log.20240501";
    const std::string long_line = tellsar::base64_encode(stamp + big("long", 200000));
    const std::string short_line = tellsar::base64_encode(stamp + big("short", 100));
    std::vector<std::string> burst;
    for (int i = 0; i < 3; ++i) burst.push_back(tellsar::base64_encode(stamp + big("b" + std::to_string(i), 2000)));
    struct Case {
        const char* name;
        std::string before;  // the file when the logger opens it
        size_t limit;        // the file's size limit while `log` runs
        std::function<void(Logger&)> log;
        std::string expected;  // the file at the end, `after` left off
    } cases[] = {
        {"long record cut", "", 100000, [](Logger& l) { l.log(Level::Info, "t", big("long", 200000)); },
         long_line.substr(0, 100000) + "\n"},
        {"all but the line end", "", short_line.size(), [](Logger& l) { l.log(Level::Info, "t", big("short", 100)); },
         short_line + "\n"},
        {"burst cut in its second line", "", burst[0].size() + 1 + 500,
         [](Logger& l) {
             std::vector<Line> lines;
             for (int i = 0; i < 3; ++i) lines.push_back({{}, big("b" + std::to_string(i), 2000)});
             l.log_each(Level::Info, "t", lines);
         },
         burst[0] + "\n" + burst[1].substr(0, 500) + "\n"},
        {"nothing written", "d2hvbGU=\n", 9, [](Logger& l) { l.log(Level::Info, "t", "lost"); }, "d2hvbGU=\n"},
        {"found cut at opening, nothing written after it", "Y3V0IHNo", 8,
         [](Logger& l) { l.log(Level::Info, "t", "lost"); }, "Y3V0IHNo" + after},
        {"cut by another after a record of ours, nothing written after it", "", mine.size() + 8,
         [&](Logger& l) {
             l.log(Level::Info, "t", "mine");
             std::ofstream(file, std::ios::app) << "Y3V0IHNo";
             l.log(Level::Info, "t", "lost");
         },
         mine + "Y3V0IHNo" + after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(file) << c.before;
        int err[2];
        ASSERT_EQ(::pipe(err), 0);  // the limit would cut a file
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {  // the limit is the process's own
            ::close(err[0]);
            if (::dup2(err[1], STDERR_FILENO) < 0) ::_exit(2);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit cut = old;
            cut.rlim_cur = c.limit;
            if (::setrlimit(RLIMIT_FSIZE, &cut) != 0) ::_exit(3);
            {
                Logger logger(dir_.string(), fixed_clock());
                c.log(logger);
                if (::setrlimit(RLIMIT_FSIZE, &old) != 0) ::_exit(4);
                logger.log(Level::Info, "t", "after");
            }
            ::_exit(0);
        }
        ::close(err[1]);
        std::string reported;
        char chunk[65536];
        for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) > 0;) reported.append(chunk, static_cast<size_t>(n));
        ::close(err[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string got = contents_of(file);
        EXPECT_TRUE(got == c.expected + after) << "lines of " << shape(got) << " bytes, not "
                                               << shape(c.expected + after);
        EXPECT_EQ(reported.rfind("Error performing logging.\n", 0), 0u) << reported.substr(0, 200);
        EXPECT_NE(reported.find("\n\tlogging error: File too large"), std::string::npos) << reported.substr(0, 200);
    }
}

// The file is shared with other processes: one may be killed while writing a
// long record (here its write is cut by the file size limit, and it is then
// killed) or write whole lines, and the file may be truncated. This process
// then finds its file no longer ending where it left it: its records still
// go on lines of their own, whole, and no empty line is added. A record that
// went onto the cut line (it cannot tell a cut line from one that another
// process is writing still) is written again. The file is then read no more.
TEST_F(LogTest, RecordsAfterAnotherProcessWroteAreLinesOfTheirOwn) {
    if (io_calls("syscr:") < 0) GTEST_SKIP() << "no read count in /proc/thread-self/io";
    const std::string stamp = "[2024-05-01 09:30:00.120 +08:00 INFO t] ";
    auto line = [&](const std::string& m) { return tellsar::base64_encode(stamp + m) + "\n"; };
    const std::string mine = line("mine"), next = line("next"), last = line("last");
    const std::string burst = line("b0") + line("b1") + line("b2");
    const std::string theirs = line(big("theirs", 1 << 20));
    constexpr size_t kCut = 300000;
    const fs::path file = dir_ / "program.log.20240501";
    // Another process logs a long record, its write cut `cut` bytes in (none:
    // whole), and is killed.
    auto other_process = [&](std::optional<size_t> cut) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(2);  // its record's loss is reported
            std::signal(SIGXFSZ, SIG_IGN);
            Logger logger(dir_.string(), fixed_clock());
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = cut ? fs::file_size(file) + *cut : limit.rlim_cur;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            logger.log(Level::Info, "t", big("theirs", 1 << 20));
            ::raise(SIGKILL);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    };
    auto one = [](Logger& l) { l.log(Level::Info, "t", "next"); };
    auto three = [](Logger& l) {
        std::vector<Line> lines = {{"", "b0"}, {"", "b1"}, {"", "b2"}};
        l.log_each(Level::Info, "t", lines);
    };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::function<void(Logger&)> ours;
        std::string expected;  // the file at the end, `last` left off
    } cases[] = {
        {"their record cut", [&] { other_process(kCut); }, one,
         mine + theirs.substr(0, kCut) + next + next},
        {"their record cut, then a burst of ours", [&] { other_process(kCut); }, three,
         mine + theirs.substr(0, kCut) + line("b0") + burst},
        {"their record whole", [&] { other_process(std::nullopt); }, one, mine + theirs + next},
        {"truncated to nothing", [&] { fs::resize_file(file, 0); }, one, next},
        {"truncated inside our line", [&] { fs::resize_file(file, 10); }, one, mine.substr(0, 10) + next + next},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Logger logger(dir_.string(), fixed_clock());
        logger.log(Level::Info, "t", "mine");
        c.meanwhile();
        ::testing::internal::CaptureStderr();
        c.ours(logger);
        const long reads = io_calls("syscr:");
        logger.log(Level::Info, "t", "last");
        EXPECT_EQ(io_calls("syscr:"), reads) << "the file is read though nobody else wrote to it";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const std::string got = contents_of(file);
        EXPECT_TRUE(got == c.expected + last) << "lines of " << shape(got) << " bytes, not "
                                              << shape(c.expected + last);
    }
}

// A thread keeps the buffer its long lines are encoded in for its next one,
// up to 16 MiB: a longer line, written or lost, leaves no more than that.
TEST_F(LogTest, ThreadKeepsAtMostSixteenMiBForItsNextLine) {
    constexpr size_t kKept = 16 << 20;
    const size_t head = std::string("[2024-05-01 09:30:00.120 +08:00 INFO t] ").size();
    Logger logger(dir_.string(), fixed_clock());
    Logger lost((dir_ / "missing").string(), fixed_clock());
    struct Case {
        const char* name;
        Logger& to;
        size_t size;  // of the message
    } cases[] = {
        {"long", logger, 3 << 20},
        {"over half of what is kept", logger, 7 << 20},
        {"longer than is kept", logger, 13 << 20},
        {"long again", logger, 3 << 20},
        {"longer than is kept, lost", lost, 13 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        c.to.log(Level::Info, "t", big(c.name, c.size));
        (void)::testing::internal::GetCapturedStderr();
        const size_t line = (head + c.size + 2) / 3 * 4 + 1;
        if (line <= kKept) EXPECT_GE(kept_line_capacity(), line);
        else EXPECT_LE(kept_line_capacity(), kKept);
    }
}

TEST(LogFacade, DropsEverythingBeforeInstallThenFirstLoggerWins) {
    EXPECT_FALSE(enabled(Level::Error));
    write(Level::Error, "t", "nowhere");  // must not crash

    fs::path a = fs::path(TELLSAR_BINARY_DIR) / "log-test" / "facade-a";
    fs::path b = fs::path(TELLSAR_BINARY_DIR) / "log-test" / "facade-b";
    fs::remove_all(a);
    fs::remove_all(b);
    fs::create_directories(a);
    fs::create_directories(b);
    EXPECT_TRUE(install(std::make_unique<Logger>(a.string())));
    EXPECT_FALSE(install(std::make_unique<Logger>(b.string())));
    EXPECT_TRUE(enabled(Level::Debug));
    EXPECT_FALSE(enabled(Level::Trace));
    write(Level::Info, "t", "first");
    size_t a_lines = 0, b_lines = 0;
    for (const auto& e : fs::directory_iterator(a))
        if (e.path().filename().string().rfind("program.log.", 0) == 0) a_lines += lines_of(e.path()).size();
    for (const auto& e : fs::directory_iterator(b))
        if (e.path().filename().string().rfind("program.log.", 0) == 0) b_lines += lines_of(e.path()).size();
    EXPECT_EQ(a_lines, 1u);
    EXPECT_EQ(b_lines, 0u);
}

}  // namespace
