// The daily-file logger behind the facade of log.h. Exposed for tests, which
// build one over a directory of their own with an injected clock.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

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
    // `dir` is the directory holding the files ("./log" in production).
    explicit Logger(std::string dir, Clock clock = system_clock_now);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void log(Level level, std::string_view target, std::string_view message);
    // The message as consecutive parts.
    void log(Level level, std::string_view target, std::span<const std::string_view> message);

private:
    struct Output;
    // Writes the line made of `parts` (base64-encoded for the program log).
    void emit(Output& out, std::span<const std::string_view> parts, Level level, std::string_view target,
              std::span<const std::string_view> message);

    Clock clock_;
    std::unique_ptr<Output> outputs_[3];
};

// Installs `logger` as the process's logger unless one is installed already;
// returns false (and destroys it) in that case.
bool install(std::unique_ptr<Logger> logger);

}  // namespace tellsar::log
