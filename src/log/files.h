// The log's daily files: one name prefix each, the file of a record's day
// opened when it is first needed.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    // inside them. A line a write of ours left cut (it failed half way) is
    // ended first, in the same call. A line that went onto one another
    // process left cut, found before or after the write, or that another's
    // bytes split between two calls of a write cut short, is written again
    // on a line of its own. An error text on failure.
    std::string append(std::string_view lines);

private:
    std::string open(const std::string& day);
    std::string put(std::string_view lines, bool lead, size_t settled = 0);
    std::string put_first_twice(std::string_view lines);
    // Reads the byte at `at`; false where it cannot.
    bool read_byte(off_t at, char& byte);
    std::string write_alone(std::string_view line);
    std::string write_out(std::string_view lines, bool lead, std::vector<std::string_view>& again);

    std::string prefix_;
    std::string suffix_;  // date of the open file
    int fd_ = -1;
    // Where the file ended after our last write to it (-1: not known), and
    // whether its last byte then ended a line.
    off_t end_ = 0;
    bool ended_ = true;
    // Opened write-only: no byte before a line can be seen.
    bool blind_ = false;
};

}  // namespace tellsar::log
