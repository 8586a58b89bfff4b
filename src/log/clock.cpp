/*
 * Turns a wall-clock reading into local-time texts: a stamp for each log line and a compact date
 * naming each day's file. line_time converts once and builds both from that one broken-down time,
 * so a line's date and stamp always agree.
 */
#include "log/clock.h"

#include <string>

namespace tellsar::log {

namespace {

void two(std::string& s, int v) {
    s += static_cast<char>('0' + v / 10);
    s += static_cast<char>('0' + v % 10);
}

// `v` in decimal with at least `width` characters, zeros after any sign.
void padded(std::string& s, long long v, std::size_t width) {
    // For v = -5 and width 4 the sign takes one place, giving -005.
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

timespec system_clock_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

namespace {

std::string stamp_of(const timespec& t, const struct tm& tm) {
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
        // Zeros are trimmed in groups of three: 500000000 ns shows .500, 1500 ns shows .000001500,
        // and a whole second shows no fraction.
        const std::size_t digits = ns % 1000000 == 0 ? 3 : ns % 1000 == 0 ? 6 : 9;
        s += '.';
        s.append(frac, 0, digits);
    }
    // Seconds east of UTC: 19800 writes +05:30.
    long off = tm.tm_gmtoff;
    s += ' ';
    s += off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    two(s, static_cast<int>(off / 3600));
    s += ':';
    two(s, static_cast<int>(off / 60 % 60));
    return s;
}

std::string day_of(const struct tm& tm) {
    std::string s;
    padded(s, tm.tm_year + 1900LL, 4);
    two(s, tm.tm_mon + 1);
    two(s, tm.tm_mday);
    return s;
}

}  // namespace

std::string format_time_stamp(const timespec& t) { return stamp_of(t, local_tm(t)); }

std::string date_suffix(const timespec& t) { return day_of(local_tm(t)); }

LineTime line_time(const timespec& t) {
    const struct tm tm = local_tm(t);
    return {day_of(tm), stamp_of(t, tm)};
}

}  // namespace tellsar::log
