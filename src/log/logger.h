// The daily-file logger behind the facade of log.h. Exposed for tests, which
// build one over a directory of their own with an injected clock.
#pragma once

#include <cstddef>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "log/clock.h"
#include "log/files.h"
#include "log/line.h"
#include "log/log.h"
#include "log/queue.h"

namespace tellsar::log {

class Logger {
public:
    // Messages from this size on are written by the writer thread once it runs.
    static constexpr std::size_t kQueuedFrom = RecordQueue::kQueuedFrom;
    // Producers wait while this many message bytes are queued.
    static constexpr std::size_t kMaxQueuedBytes = RecordQueue::kMaxQueuedBytes;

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
    bool start_writer() { return queue_.start(); }
    // Returns once every record queued so far is written.
    void flush() { queue_.flush(); }
    // Returns once every record this thread queued is written (at once when
    // it queued none since it last waited).
    void wait_own() { queue_.wait_own(); }

private:
    void post(Level level, std::string_view target, std::span<const std::string_view> parts,
              std::string* owned);
    // The one way to the files, for records alone and for lines logged together.
    void write_messages(Level level, std::string_view target, const timespec& time,
                        std::span<const Message> messages);
    void write_records(Level level, std::string_view target, const timespec& time, std::span<const Line> lines);

    Clock clock_;
    // The program log takes every target but "notify". The client and notify
    // logs are opened with it: nothing logs to their targets, so they stay
    // empty.
    DailyFile program_, client_, notify_;
    RecordQueue queue_;
};

// Installs `logger` as the process's logger unless one is installed already;
// returns false (and destroys it) in that case. The installed logger gets its
// writer thread, drained at process exit.
bool install(std::unique_ptr<Logger> logger);

}  // namespace tellsar::log
