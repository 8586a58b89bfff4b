// The log's daily files: one name prefix each, the file of a record's day
// opened when it is first needed.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tellsar::log {

// The text of errno `e`, with its number.
std::string os_error(int e);

class DailyFile {
public:
    // `prefix` is the directory, "/" and the name before the date.
    explicit DailyFile(std::string prefix) : prefix_(std::move(prefix)) {}
    ~DailyFile();
    DailyFile(const DailyFile&) = delete;
    DailyFile& operator=(const DailyFile&) = delete;

    // Held while a line is written, and for the calls below.
    std::mutex mu;

    // Opens the file of `day` unless it is the one open; an error text on
    // failure (the next call tries again).
    std::string open_for(const std::string& day);
    // Appends `lines` (whole lines, each ending in "\n") to the open file
    // with one write call, so that a process sharing the file cannot land
    // inside them; a line this file was left cut on (a write that failed
    // half way) is ended first. An error text on failure.
    std::string append(std::string_view lines);

private:
    std::string open(const std::string& day);

    std::string prefix_;
    std::string suffix_;  // date of the open file
    int fd_ = -1;
    // The last byte this file got from us ends a line (or it got none).
    bool ended_ = true;
};

}  // namespace tellsar::log
