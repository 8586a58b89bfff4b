// The log's time: the clock records are stamped with, the stamp written in a
// line and the date that names a day's files.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace tellsar::log {

using Clock = std::function<timespec()>;

timespec system_clock_now();

// "YYYY-MM-DD hh:mm:ss[.fff|.ffffff|.fffffffff] +hh:mm" in local time.
std::string format_time_stamp(const timespec& t);
// Local date as "%Y%m%d".
std::string date_suffix(const timespec& t);

// Both, from one conversion to local time (every write takes the two).
struct LineTime {
    std::string day;    // date_suffix
    std::string stamp;  // format_time_stamp
};
LineTime line_time(const timespec& t);

}  // namespace tellsar::log
