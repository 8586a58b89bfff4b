#include "log/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/base64.h"
#include "log/logger.h"

namespace tellsar::log {

namespace {

std::atomic<Logger*> g_logger{nullptr};
std::atomic<int> g_max_level{0};  // nothing passes until a logger is installed

enum class Route { Program, Client, Notify };

bool accepts(Route r, std::string_view target) {
    switch (r) {
        case Route::Program: return target != "notify";
        case Route::Client: return target == "client";
        case Route::Notify: return target == "notify";
    }
    return false;
}

void two(std::string& s, int v) {
    s += static_cast<char>('0' + v / 10);
    s += static_cast<char>('0' + v % 10);
}

// `v` in decimal with at least `width` characters, zeros after any sign.
void padded(std::string& s, long long v, std::size_t width) {
    const std::string digits = std::to_string(v < 0 ? -v : v);
    if (v < 0) {
        s += '-';
        if (width) --width;
    }
    if (digits.size() < width) s.append(width - digits.size(), '0');
    s += digits;
}

struct tm local_tm(const timespec& t) {
    struct tm tm {};
    time_t secs = t.tv_sec;
    localtime_r(&secs, &tm);
    return tm;
}

std::string os_error_text(int err) {
    return std::error_code(err, std::generic_category()).message() + " (os error " +
           std::to_string(err) + ")";
}

}  // namespace

struct Logger::Output {
    Route route;
    std::string prefix;  // directory + "/" + file prefix
    std::mutex mu;
    std::string suffix;  // date of the open file
    int fd = -1;

    ~Output() {
        if (fd >= 0) ::close(fd);
    }

    // Opens the file of `day`; returns an error text on failure.
    std::string open(const std::string& day) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        std::string path = prefix + day;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return os_error_text(errno);
        suffix = day;
        return {};
    }
};

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "";
}

timespec system_clock_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

std::string format_time_stamp(const timespec& t) {
    struct tm tm = local_tm(t);
    std::string s;
    s.reserve(40);
    s += std::to_string(tm.tm_year + 1900);
    s += '-';
    two(s, tm.tm_mon + 1);
    s += '-';
    two(s, tm.tm_mday);
    s += ' ';
    two(s, tm.tm_hour);
    s += ':';
    two(s, tm.tm_min);
    s += ':';
    two(s, tm.tm_sec);
    long ns = t.tv_nsec;
    if (ns != 0) {
        std::string frac;
        padded(frac, ns, 9);
        const std::size_t digits = ns % 1000000 == 0 ? 3 : ns % 1000 == 0 ? 6 : 9;
        s += '.';
        s.append(frac, 0, digits);
    }
    long off = tm.tm_gmtoff;
    s += ' ';
    s += off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    two(s, static_cast<int>(off / 3600));
    s += ':';
    two(s, static_cast<int>(off / 60 % 60));
    return s;
}

std::string date_suffix(const timespec& t) {
    struct tm tm = local_tm(t);
    std::string s;
    padded(s, tm.tm_year + 1900LL, 4);
    two(s, tm.tm_mon + 1);
    two(s, tm.tm_mday);
    return s;
}

std::string format_plain_log_line(std::string_view stamp, Level level, std::string_view message) {
    std::string s;
    s.reserve(stamp.size() + message.size() + 10);
    s += '[';
    s += stamp;
    s += ' ';
    s += level_name(level);
    s += "] ";
    s += message;
    return s;
}

namespace {

// "[stamp LEVEL target] " or "[stamp LEVEL] ": what precedes the message.
std::string line_head(const timespec& t, Level level, std::string_view target, bool with_target) {
    std::string s;
    s.reserve(48 + target.size());
    s += '[';
    s += format_time_stamp(t);
    s += ' ';
    s += level_name(level);
    if (with_target) {
        s += ' ';
        s += target;
    }
    s += "] ";
    return s;
}

// head + message in base64, then "\n". The two parts are encoded as one text
// without joining them first: a body of megabytes is copied once, into the line.
std::string encoded_line(std::string head, std::string_view message) {
    const std::size_t take = std::min(message.size(), (3 - head.size() % 3) % 3);
    head.append(message.substr(0, take));
    message.remove_prefix(take);  // empty unless the head is now a multiple of 3 bytes
    std::string out(base64_size(head.size()) + base64_size(message.size()) + 1, '\n');
    base64_encode_to(base64_encode_to(out.data(), head), message);
    return out;
}

std::string plain_line(std::string head, std::string_view message) {
    head.reserve(head.size() + message.size() + 1);
    head += message;
    head += '\n';
    return head;
}

}  // namespace

std::string format_encoded_log_line(std::string_view stamp, Level level, std::string_view target,
                                    std::string_view message) {
    std::string head = "[";
    head += stamp;
    head += ' ';
    head += level_name(level);
    head += ' ';
    head += target;
    head += "] ";
    std::string line = encoded_line(std::move(head), message);
    line.pop_back();
    return line;
}

// Records handed to the writer thread, in the order they were made.
struct Logger::Queue {
    struct Record {
        Level level;
        std::string target;
        timespec time;
        std::string message;
    };
    std::mutex mu;
    std::condition_variable work;     // the writer waits for records
    std::condition_variable drained;  // flush waits for pending == 0
    std::condition_variable room;     // producers wait for queued bytes to fall
    std::deque<Record> records;
    std::size_t pending = 0;  // queued plus the one being written
    std::size_t bytes = 0;    // message bytes queued or being written
    bool stop = false;
    std::thread thread;
};

Logger::Logger(std::string dir, Clock clock) : clock_(std::move(clock)), queue_(std::make_unique<Queue>()) {
    static constexpr struct {
        Route route;
        const char* name;
    } kOutputs[] = {{Route::Program, "program.log."}, {Route::Client, "client.log."},
                    {Route::Notify, "notify.log."}};
    std::string day = date_suffix(clock_());
    for (size_t i = 0; i < 3; ++i) {
        outputs_[i] = std::make_unique<Output>();
        outputs_[i]->route = kOutputs[i].route;
        outputs_[i]->prefix = dir + "/" + kOutputs[i].name;
        outputs_[i]->open(day);  // a failure is retried at the first record
    }
}

Logger::~Logger() {
    if (!queue_->thread.joinable()) return;
    {
        std::lock_guard lock(queue_->mu);
        queue_->stop = true;
    }
    queue_->work.notify_one();
    queue_->thread.join();  // the writer drains the queue before it stops
}

bool Logger::start_writer() {
    std::lock_guard lock(queue_->mu);
    if (queue_->thread.joinable()) return true;
    try {
        queue_->thread = std::thread([this] { run_writer(); });
    } catch (const std::system_error&) {
        return false;  // records stay on the callers' threads
    }
    return true;
}

void Logger::run_writer() {
    pthread_setname_np(pthread_self(), "tellsar_log");
    Queue& q = *queue_;
    std::unique_lock lock(q.mu);
    for (;;) {
        q.work.wait(lock, [&] { return q.stop || !q.records.empty(); });
        if (q.records.empty()) return;
        std::size_t size;
        {
            Queue::Record r = std::move(q.records.front());
            q.records.pop_front();
            size = r.message.size();
            lock.unlock();
            write_record(r.level, r.target, r.time, r.message);
        }  // the message is freed before the lock is taken again
        lock.lock();
        q.bytes -= size;
        if (--q.pending == 0) q.drained.notify_all();
        q.room.notify_all();
    }
}

void Logger::flush() {
    std::unique_lock lock(queue_->mu);
    queue_->drained.wait(lock, [&] { return queue_->pending == 0; });
}

void Logger::log(Level level, std::string_view target, std::string_view message) {
    post(level, target, message);
}

void Logger::log(Level level, std::string_view target, std::string&& message) {
    post(level, target, std::move(message));
}

template <class Message>
void Logger::post(Level level, std::string_view target, Message&& message) {
    if (level > Level::Debug) return;
    const timespec now = clock_();
    const std::size_t size = std::string_view(message).size();
    {
        Queue& q = *queue_;
        std::unique_lock lock(q.mu);
        // Behind a queued record every record queues, so a thread's records stay in order.
        if (q.thread.joinable() && (q.pending > 0 || size >= kQueuedFrom)) {
            q.room.wait(lock, [&] { return q.bytes == 0 || q.bytes + size <= kMaxQueuedBytes; });
            q.records.push_back({level, std::string(target), now, std::string(std::forward<Message>(message))});
            ++q.pending;
            q.bytes += size;
            lock.unlock();
            q.work.notify_one();
            return;
        }
    }
    write_record(level, target, now, message);
}

void Logger::write_record(Level level, std::string_view target, const timespec& time,
                          std::string_view message) {
    std::string day;
    for (auto& out : outputs_) {
        if (!accepts(out->route, target)) continue;
        if (day.empty()) day = date_suffix(time);
        const bool encoded = out->route == Route::Program;
        std::string head = line_head(time, level, target, encoded);
        std::string line = encoded ? encoded_line(std::move(head), message)
                                   : plain_line(std::move(head), message);
        emit(*out, day, line, level, target, message);
    }
}

// `line` ends with its "\n". The file is the one of the record's own day, so a
// record made before midnight and written after it still lands beside its
// time stamp.
void Logger::emit(Output& out, const std::string& day, const std::string& line, Level level,
                  std::string_view target, std::string_view message) {
    std::string error;
    {
        std::lock_guard lock(out.mu);
        if (out.fd < 0 || day != out.suffix) error = out.open(day);
        if (error.empty()) {
            const char* p = line.data();
            size_t left = line.size();
            while (left > 0) {
                ssize_t n = ::write(out.fd, p, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    error = os_error_text(errno);
                    break;
                }
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
    }
    if (!error.empty()) {
        std::string report = "Error performing logging.\n\tattempted to log: ";
        report.append(line, 0, line.size() - 1);
        report += "\n\trecord: Record { level: ";
        report += level_name(level);
        report += ", target: \"";
        report += target;
        report += "\", args: \"";
        report += message;
        report += "\" }\n\tlogging error: ";
        report += error;
        report += '\n';
        (void)!::write(STDERR_FILENO, report.data(), report.size());
    }
}

namespace {

void flush_installed() {
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->flush();
}

}  // namespace

bool install(std::unique_ptr<Logger> logger) {
    Logger* expected = nullptr;
    if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel))
        return false;
    Logger* l = logger.release();  // lives until the process ends
    // Large records are written off the callers' threads; whatever is queued
    // when the process exits is written first.
    if (l->start_writer()) std::atexit(flush_installed);
    g_max_level.store(static_cast<int>(Level::Debug), std::memory_order_release);
    return true;
}

bool enabled(Level level) {
    return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log(level, target, message);
}

void write(Level level, std::string_view target, std::string&& message) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log(level, target, std::move(message));
}

void flush() { flush_installed(); }

void setup() {
    std::error_code ec;
    std::filesystem::create_directories("./log", ec);
    if (ec || !std::filesystem::is_directory("./log", ec)) return;
    install(std::make_unique<Logger>("./log"));
}

}  // namespace tellsar::log
