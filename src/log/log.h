// Process-wide logging facade. Records below the maximum level are not formatted;
// before a logger is installed every record is dropped. Safe from any thread and
// never fails the caller.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tellsar::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);

// True when a record of this level would reach an installed logger.
bool enabled(Level level);

// Hands one record to the installed logger (no-op when none is installed).
// Large records are written on the logger's own thread; the rvalue form hands
// the message over without copying it.
void write(Level level, std::string_view target, std::string_view message);
void write(Level level, std::string_view target, std::string&& message);
inline void write(Level level, std::string_view target, const char* message) {
    write(level, target, std::string_view(message));
}
// The same, the message given as parts that follow each other (a body after
// its heading, without joining them first).
void write_parts(Level level, std::string_view target, std::span<const std::string_view> message);

// One record of write_each: its message is `head` followed by `body`.
struct Line {
    std::string_view head;
    std::string body;
};

// Each line a record of its own, of one level and target, in order; a burst
// of short records costs a write or two, not one each. The bodies may be
// moved from.
void write_each(Level level, std::string_view target, std::span<Line> lines);
// Returns once every record handed over so far is in its files.
void flush();
// Returns once every record this thread handed over is in its files: a call
// from JavaScript returns only when its records are written, so that a signal
// that ends the process right after it loses none of them and cuts no line.
void wait_own();

// Held for the length of a JavaScript call: on leaving it waits for the
// call's records (wait_own), while a queued one was written beside the
// building of the result.
struct OwnRecordsWritten {
    OwnRecordsWritten() = default;
    OwnRecordsWritten(const OwnRecordsWritten&) = delete;
    OwnRecordsWritten& operator=(const OwnRecordsWritten&) = delete;
    ~OwnRecordsWritten() { wait_own(); }
};

// The CoreSdk constructor's set-up: creates ./log and installs the daily-file
// logger if none is installed yet. Reports nothing.
void setup();

}  // namespace tellsar::log

// Formats the message only when the level is enabled. `...` is anything a
// std::string can be built from with operator+ (or a single string-like value).
#define TLOG(level, target, ...)                                                  \
    do {                                                                          \
        if (::tellsar::log::enabled(::tellsar::log::Level::level))                \
            ::tellsar::log::write(::tellsar::log::Level::level, (target), (__VA_ARGS__)); \
    } while (0)
