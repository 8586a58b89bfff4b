// The daily-file logger behind the facade of log.h. Exposed for tests, which
// build one over a directory of their own with an injected clock.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace tellsar::log {

using Clock = std::function<timespec()>;

timespec system_clock_now();

// "YYYY-MM-DD hh:mm:ss[.fff|.ffffff|.fffffffff] +hh:mm" in local time.
std::string format_time_stamp(const timespec& t);
// Local date as "%Y%m%d".
std::string date_suffix(const timespec& t);

std::string format_plain_log_line(std::string_view stamp, Level level, std::string_view message);
std::string format_encoded_log_line(std::string_view stamp, Level level, std::string_view target,
                                    std::string_view message);

class Logger {
public:
    // Messages from this size on are written by the writer thread once it runs.
    static constexpr std::size_t kQueuedFrom = 64 * 1024;
    // Producers wait while this many message bytes are queued.
    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024 * 1024;

    // `dir` is the directory holding the files ("./log" in production).
    explicit Logger(std::string dir, Clock clock = system_clock_now);
    // Writes what is queued, then stops the writer thread.
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The time stamp is taken here. Without a writer thread the record is
    // written before the call returns; with one, a record of kQueuedFrom bytes
    // or more, and every record made while others wait, is queued (in order).
    void log(Level level, std::string_view target, std::string_view message);
    void log(Level level, std::string_view target, std::string&& message);
    void log(Level level, std::string_view target, const char* message) {
        log(level, target, std::string_view(message));
    }
    // The message as consecutive parts (joined only if the record is queued).
    void log(Level level, std::string_view target, std::span<const std::string_view> message);

    // Each line a record of its own, in order, with one time stamp; short
    // ones are gathered into few writes. Queued as log() would queue them.
    void log_each(Level level, std::string_view target, std::span<Line> lines);
    // Starts the writer thread; false if the system refused a thread.
    bool start_writer();
    // Returns once every record queued so far is written.
    void flush();
    // Returns once every record this thread queued is written (at once when
    // it queued none since it last waited).
    void wait_own();

private:
    struct Output;
    struct Queue;
    void post(Level level, std::string_view target, std::span<const std::string_view> parts,
              std::string* owned);
    // Whether a record with a message of `largest` bytes goes to the writer thread.
    bool queues(std::size_t largest);
    void enqueue(Level level, std::string_view target, const timespec& time, std::vector<Line> lines,
                 std::size_t size);
    void run_writer();
    void write_records(Level level, std::string_view target, const timespec& time, std::span<const Line> lines);
    void write_line(Output& out, const std::string& day, std::string_view stamp, Level level,
                    std::string_view target, std::span<const std::string_view> message);
    static void report(const Output& out, std::string_view stamp, Level level, std::string_view target,
                       std::span<const std::string_view> message, const std::string& error);
    static void report_line(bool encoded, std::span<const std::string_view> parts, Level level,
                            std::string_view target, std::span<const std::string_view> message,
                            const std::string& error);
    void write_record(Level level, std::string_view target, const timespec& time,
                      std::span<const std::string_view> message);
    // Writes the line made of `parts` (base64-encoded for the program log) to
    // the file of `day`.
    void emit(Output& out, const std::string& day, std::span<const std::string_view> parts,
              Level level, std::string_view target, std::span<const std::string_view> message);

    Clock clock_;
    std::unique_ptr<Output> outputs_[3];
    std::unique_ptr<Queue> queue_;
};

// Installs `logger` as the process's logger unless one is installed already;
// returns false (and destroys it) in that case. The installed logger gets its
// writer thread, drained at process exit.
bool install(std::unique_ptr<Logger> logger);

}  // namespace tellsar::log
