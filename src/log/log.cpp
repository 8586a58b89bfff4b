#include "log/log.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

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

std::string joined(std::span<const std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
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
        if (fd < 0) return std::error_code(errno, std::generic_category()).message() + " (os error " +
                           std::to_string(errno) + ")";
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

std::string format_encoded_log_line(std::string_view stamp, Level level, std::string_view target,
                                    std::string_view message) {
    std::string line;
    base64_append(line, {"[", stamp, " ", level_name(level), " ", target, "] ", message});
    return line;
}

Logger::Logger(std::string dir, Clock clock) : clock_(std::move(clock)) {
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

Logger::~Logger() = default;

void Logger::log(Level level, std::string_view target, std::string_view message) {
    const std::string_view parts[] = {message};
    log(level, target, parts);
}

void Logger::log(Level level, std::string_view target, std::span<const std::string_view> message) {
    if (level > Level::Debug) return;
    for (auto& out : outputs_) {
        if (!accepts(out->route, target)) continue;
        std::string stamp = format_time_stamp(clock_());
        if (out->route == Route::Program) {
            std::vector<std::string_view> parts = {"[", stamp, " ", level_name(level), " ", target, "] "};
            parts.insert(parts.end(), message.begin(), message.end());
            emit(*out, parts, level, target, message);
        } else {
            const std::string line = format_plain_log_line(stamp, level, joined(message));
            const std::string_view parts[] = {line};
            emit(*out, parts, level, target, message);
        }
    }
}

namespace {

// Writes all of `iov`; an error text on failure.
std::string write_all(int fd, iovec* iov, int count) {
    while (count > 0) {
        ssize_t n = ::writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::error_code(errno, std::generic_category()).message() + " (os error " +
                   std::to_string(errno) + ")";
        }
        auto done = static_cast<size_t>(n);
        for (; count > 0 && done >= iov->iov_len; ++iov, --count) done -= iov->iov_len;
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + done;
            iov->iov_len -= done;
        }
    }
    return {};
}

// The base64 of the joined parts and a line end, in slices of a few dozen
// KiB: a line of any length is written without a buffer of its size (a body
// of megabytes is logged on every call). A line that fits one slice is one
// write, as before.
std::string write_encoded_line(int fd, std::span<const std::string_view> parts) {
    constexpr size_t kSlice = 3 * 16 * 1024;  // a multiple of 3: no padding inside the line
    std::string buf;
    buf.reserve(kSlice / 3 * 4 + 1);
    std::vector<std::string_view> slice;
    size_t part = 0, at = 0;
    for (;;) {
        slice.clear();
        for (size_t got = 0; got < kSlice && part < parts.size();) {
            const size_t take = std::min(kSlice - got, parts[part].size() - at);
            if (take > 0) slice.push_back(parts[part].substr(at, take));
            got += take;
            at += take;
            if (at == parts[part].size()) {
                ++part;
                at = 0;
            }
        }
        buf.clear();
        base64_append(buf, slice);
        const bool last = part == parts.size();
        if (last) buf += '\n';
        iovec iov{buf.data(), buf.size()};
        if (std::string error = write_all(fd, &iov, 1); !error.empty()) return error;
        if (last) return {};
    }
}

}  // namespace

void Logger::emit(Output& out, std::span<const std::string_view> parts, Level level, std::string_view target,
                  std::span<const std::string_view> message) {
    const bool encoded = out.route == Route::Program;
    std::string error;
    {
        std::lock_guard lock(out.mu);
        std::string day = date_suffix(clock_());
        if (out.fd < 0 || day != out.suffix) error = out.open(day);
        if (error.empty() && encoded) {
            error = write_encoded_line(out.fd, parts);
        } else if (error.empty()) {
            char newline = '\n';
            iovec iov[2] = {{const_cast<char*>(parts[0].data()), parts[0].size()}, {&newline, 1}};
            error = write_all(out.fd, iov, 2);
        }
    }
    if (!error.empty()) {
        std::string line;
        if (encoded) base64_append(line, parts);
        else line = parts[0];
        std::string report = "Error performing logging.\n\tattempted to log: " + line +
                             "\n\trecord: Record { level: " + std::string(level_name(level)) +
                             ", target: \"" + std::string(target) + "\", args: \"" +
                             joined(message) + "\" }\n\tlogging error: " + error + "\n";
        (void)!::write(STDERR_FILENO, report.data(), report.size());
    }
}

bool install(std::unique_ptr<Logger> logger) {
    Logger* expected = nullptr;
    if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel))
        return false;
    logger.release();  // lives until the process ends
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

void write_parts(Level level, std::string_view target, std::span<const std::string_view> message) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log(level, target, message);
}

void setup() {
    std::error_code ec;
    std::filesystem::create_directories("./log", ec);
    if (ec || !std::filesystem::is_directory("./log", ec)) return;
    install(std::make_unique<Logger>("./log"));
}

}  // namespace tellsar::log
