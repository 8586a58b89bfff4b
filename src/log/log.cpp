#include "log/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>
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
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    s.reserve(size);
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

std::string os_error(int e) {
    return std::error_code(e, std::generic_category()).message() + " (os error " + std::to_string(e) + ")";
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
        const std::string path = prefix + day;
        // The files hold account numbers and positions: the owner's alone. A
        // symlink at the name is not followed and a FIFO there neither blocks
        // the caller nor is written to: only a regular file is.
        constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int f = ::open(path.c_str(), O_RDWR | kFlags, 0600);
        if (f < 0 && errno == EACCES) f = ::open(path.c_str(), O_WRONLY | kFlags, 0600);
        if (f < 0) return os_error(errno);
        struct stat st {};
        std::string error;
        if (::fstat(f, &st) != 0) error = os_error(errno);
        else if (!S_ISREG(st.st_mode)) error = "Not a regular file";
        else if (::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK) != 0) error = os_error(errno);
        if (!error.empty()) {
            ::close(f);
            return error;
        }
        // A line cut short (a process killed while writing it) is ended first,
        // so that the next record is a line of its own.
        char last = '\n';
        if (st.st_size > 0 && ::pread(f, &last, 1, st.st_size - 1) == 1 && last != '\n')
            (void)!::write(f, "\n", 1);
        fd = f;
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

// Records handed to the writer thread, in the order they were made.
struct Logger::Queue {
    // One record per line, all of one level, target and time; the heads are
    // empty (joined into the bodies when queued).
    struct Record {
        Level level;
        std::string target;
        timespec time;
        std::vector<Line> lines;
    };
    std::mutex mu;
    std::condition_variable work;     // the writer waits for records
    std::condition_variable drained;  // flush waits for pending == 0
    std::condition_variable room;     // producers wait for queued bytes to fall
    std::deque<Record> records;
    std::size_t pending = 0;  // queued plus the one being written
    std::size_t bytes = 0;    // message bytes queued or being written
    std::uint64_t queued = 0;   // records ever queued: the last one's number
    std::uint64_t written = 0;  // of those, written (they go in order)
    std::size_t waiting = 0;  // callers in wait_own
    bool stop = false;
    std::thread thread;
};

namespace {

// The number of the last record this thread queued, and to which logger; none
// once it is known to be written.
struct OwnQueued {
    const Logger* logger = nullptr;
    std::uint64_t number = 0;
};
thread_local OwnQueued t_own;

}  // namespace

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
        std::size_t size = 0;
        {
            Queue::Record r = std::move(q.records.front());
            q.records.pop_front();
            for (const auto& l : r.lines) size += l.head.size() + l.body.size();
            lock.unlock();
            write_records(r.level, r.target, r.time, r.lines);
        }  // the lines are freed before the lock is taken again
        lock.lock();
        q.bytes -= size;
        ++q.written;
        if (--q.pending == 0 || q.waiting) q.drained.notify_all();
        q.room.notify_all();
    }
}

void Logger::flush() {
    std::unique_lock lock(queue_->mu);
    queue_->drained.wait(lock, [&] { return queue_->pending == 0; });
}

void Logger::wait_own() {
    if (t_own.logger != this) return;  // nothing queued since the last wait: no lock taken
    Queue& q = *queue_;
    std::unique_lock lock(q.mu);
    // Bounded by what this queue has handed out, so a number from a logger
    // that was at this address before cannot make it wait for ever.
    const std::uint64_t number = std::min(t_own.number, q.queued);
    ++q.waiting;
    q.drained.wait(lock, [&] { return q.written >= number; });
    --q.waiting;
    t_own = {};
}

void Logger::log(Level level, std::string_view target, std::string_view message) {
    const std::string_view parts[] = {message};
    post(level, target, parts, nullptr);
}

void Logger::log(Level level, std::string_view target, std::string&& message) {
    const std::string_view parts[] = {message};
    post(level, target, parts, &message);
}

void Logger::log(Level level, std::string_view target, std::span<const std::string_view> message) {
    post(level, target, message, nullptr);
}

// `owned`, when given, holds the message (parts is a view of it) and is taken
// over instead of copied if the record is queued.
void Logger::post(Level level, std::string_view target, std::span<const std::string_view> parts,
                  std::string* owned) {
    if (level > Level::Debug) return;
    const timespec now = clock_();
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    if (!queues(size)) {
        write_record(level, target, now, parts);
        return;
    }
    std::vector<Line> lines;
    lines.push_back({{}, owned ? std::move(*owned) : joined(parts)});
    enqueue(level, target, now, std::move(lines), size);
}

// Behind a queued record every record queues, so a thread's records stay in order.
bool Logger::queues(std::size_t largest) {
    std::lock_guard lock(queue_->mu);
    return queue_->thread.joinable() && (queue_->pending > 0 || largest >= kQueuedFrom);
}

void Logger::enqueue(Level level, std::string_view target, const timespec& time, std::vector<Line> lines,
                     std::size_t size) {
    Queue& q = *queue_;
    {
        std::unique_lock lock(q.mu);
        q.room.wait(lock, [&] { return q.bytes == 0 || q.bytes + size <= kMaxQueuedBytes; });
        q.records.push_back({level, std::string(target), time, std::move(lines)});
        ++q.pending;
        q.bytes += size;
        t_own = {this, ++q.queued};
    }
    q.work.notify_one();
}

void Logger::log_each(Level level, std::string_view target, std::span<Line> lines) {
    if (level > Level::Debug || lines.empty()) return;
    const timespec now = clock_();
    std::size_t size = 0, largest = 0;
    for (const auto& l : lines) {
        const std::size_t n = l.head.size() + l.body.size();
        size += n;
        largest = std::max(largest, n);
    }
    if (!queues(largest)) {
        write_records(level, target, now, lines);
        return;
    }
    std::vector<Line> taken;
    taken.reserve(lines.size());
    for (auto& l : lines) {
        std::string message;
        message.reserve(l.head.size() + l.body.size());
        message.append(l.head).append(l.body);
        taken.push_back({{}, std::move(message)});
    }
    enqueue(level, target, now, std::move(taken), size);
}

namespace {

// Calls `use` with the parts of the line a file of `route` gets for a record.
template <class Use>
void line_parts(Route route, std::string_view stamp, Level level, std::string_view target,
                std::span<const std::string_view> message, Use&& use) {
    if (route == Route::Program) {
        // On the stack for the usual few parts: every logged line passes here.
        constexpr std::size_t kHead = 7, kFew = 4;
        const std::string_view head[kHead] = {"[", stamp, " ", level_name(level), " ", target, "] "};
        if (message.size() <= kFew) {
            std::string_view parts[kHead + kFew];
            std::copy(std::begin(head), std::end(head), parts);
            std::copy(message.begin(), message.end(), parts + kHead);
            use(std::span<const std::string_view>(parts, kHead + message.size()));
            return;
        }
        std::vector<std::string_view> parts(std::begin(head), std::end(head));
        parts.insert(parts.end(), message.begin(), message.end());
        use(std::span<const std::string_view>(parts));
    } else {
        const std::string line = format_plain_log_line(stamp, level, joined(message));
        const std::string_view parts[] = {line};
        use(std::span<const std::string_view>(parts));
    }
}

std::string write_all(int fd, iovec* iov, int count);

}  // namespace

// Several records go out in writes of a few dozen KiB: one system call for
// a burst of short records instead of one each.
void Logger::write_records(Level level, std::string_view target, const timespec& time, std::span<const Line> lines) {
    if (lines.size() == 1) {
        const std::string_view parts[] = {lines[0].head, lines[0].body};
        write_record(level, target, time, parts);
        return;
    }
    constexpr std::size_t kGather = 64 * 1024;
    const std::string day = date_suffix(time), stamp = format_time_stamp(time);
    std::string buf;
    for (auto& out : outputs_) {
        if (!accepts(out->route, target)) continue;
        const bool encoded = out->route == Route::Program;
        std::size_t first = 0;  // the first record in `buf`
        auto send = [&](std::size_t end) {
            if (first == end) return;
            std::string error;
            bool opened = true;
            {
                std::lock_guard lock(out->mu);
                if (out->fd < 0 || day != out->suffix) opened = (error = out->open(day)).empty();
                if (opened) {
                    iovec iov{buf.data(), buf.size()};
                    error = write_all(out->fd, &iov, 1);
                }
            }
            // Failures are reported a record at a time, as for a record alone.
            for (std::size_t i = first; i < end; ++i) {
                const std::string_view message[] = {lines[i].head, lines[i].body};
                if (!opened) write_line(*out, day, stamp, level, target, message);
                else if (!error.empty()) report(*out, stamp, level, target, message, error);
            }
            buf.clear();
            first = end;
        };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            if (l.head.size() + l.body.size() >= kGather) {
                send(i);
                const std::string_view message[] = {l.head, l.body};
                write_line(*out, day, stamp, level, target, message);
                first = i + 1;
                continue;
            }
            const std::string_view message[] = {l.head, l.body};
            line_parts(out->route, stamp, level, target, message, [&](std::span<const std::string_view> parts) {
                if (encoded) base64_append(buf, parts);
                else buf += parts[0];
            });
            buf += '\n';
            if (buf.size() >= kGather) send(i + 1);
        }
        send(lines.size());
    }
}

void Logger::write_record(Level level, std::string_view target, const timespec& time,
                          std::span<const std::string_view> message) {
    std::string day, stamp;
    for (auto& out : outputs_) {
        if (!accepts(out->route, target)) continue;
        if (day.empty()) {
            day = date_suffix(time);
            stamp = format_time_stamp(time);
        }
        write_line(*out, day, stamp, level, target, message);
    }
}


void Logger::write_line(Output& out, const std::string& day, std::string_view stamp, Level level,
                        std::string_view target, std::span<const std::string_view> message) {
    line_parts(out.route, stamp, level, target, message,
               [&](std::span<const std::string_view> parts) { emit(out, day, parts, level, target, message); });
}

namespace {

// Writes all of `iov`; an error text on failure.
std::string write_all(int fd, iovec* iov, int count) {
    while (count > 0) {
        ssize_t n = ::writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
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

// The file is the one of the record's own day, so a record made before
// midnight and written after it still lands beside its time stamp.
void Logger::emit(Output& out, const std::string& day, std::span<const std::string_view> parts,
                  Level level, std::string_view target, std::span<const std::string_view> message) {
    const bool encoded = out.route == Route::Program;
    std::string error;
    {
        std::lock_guard lock(out.mu);
        if (out.fd < 0 || day != out.suffix) error = out.open(day);
        if (error.empty() && encoded) {
            error = write_encoded_line(out.fd, parts);
        } else if (error.empty()) {
            char newline = '\n';
            iovec iov[2] = {{const_cast<char*>(parts[0].data()), parts[0].size()}, {&newline, 1}};
            error = write_all(out.fd, iov, 2);
        }
    }
    if (!error.empty()) report_line(encoded, parts, level, target, message, error);
}

void Logger::report(const Output& out, std::string_view stamp, Level level, std::string_view target,
                    std::span<const std::string_view> message, const std::string& error) {
    line_parts(out.route, stamp, level, target, message, [&](std::span<const std::string_view> parts) {
        report_line(out.route == Route::Program, parts, level, target, message, error);
    });
}

void Logger::report_line(bool encoded, std::span<const std::string_view> parts, Level level,
                         std::string_view target, std::span<const std::string_view> message,
                         const std::string& error) {
    std::string line;
    if (encoded) base64_append(line, parts);
    else line = parts[0];
    std::string report = "Error performing logging.\n\tattempted to log: " + line +
                         "\n\trecord: Record { level: " + std::string(level_name(level)) +
                         ", target: \"" + std::string(target) + "\", args: \"" +
                         joined(message) + "\" }\n\tlogging error: " + error + "\n";
    (void)!::write(STDERR_FILENO, report.data(), report.size());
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

void write_parts(Level level, std::string_view target, std::span<const std::string_view> message) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log(level, target, message);
}

void write_each(Level level, std::string_view target, std::span<Line> lines) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log_each(level, target, lines);
}

void flush() { flush_installed(); }

void wait_own() {
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->wait_own();
}

void setup() {
    // A new directory is the owner's alone; one that exists is taken as it is.
    if (::mkdir("./log", 0700) != 0 && errno != EEXIST) return;
    std::error_code ec;
    if (!std::filesystem::is_directory("./log", ec)) return;
    install(std::make_unique<Logger>("./log"));
}

}  // namespace tellsar::log
