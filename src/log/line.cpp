#include "log/line.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/base64.h"
#include "log/clock.h"

namespace tellsar::log {

std::size_t size_of(Message parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    return size;
}

std::string joined(Message parts) {
    std::string s;
    s.reserve(size_of(parts));
    for (std::string_view p : parts) s += p;
    return s;
}

namespace {

// Calls `use` with the parts of the line of a record, before its encoding.
template <class Use>
void line_parts(std::string_view stamp, Level level, std::string_view target, Message message, Use&& use) {
    // On the stack for the usual few parts: every logged line passes here.
    constexpr std::size_t kHead = 7, kFew = 4;
    const std::string_view head[kHead] = {"[", stamp, " ", level_name(level), " ", target, "] "};
    if (message.size() <= kFew) {
        std::string_view parts[kHead + kFew];
        std::copy(std::begin(head), std::end(head), parts);
        std::copy(message.begin(), message.end(), parts + kHead);
        use(Message(parts, kHead + message.size()));
        return;
    }
    std::vector<std::string_view> parts(std::begin(head), std::end(head));
    parts.insert(parts.end(), message.begin(), message.end());
    use(Message(parts));
}

// The base64 of the joined parts and a line end, in one buffer: the line goes
// out in one write call. The buffer is kept, up to kKeptLine, for the
// thread's next long line (mostly the log thread): a body of megabytes is
// logged on every call, and new memory of its size costs a page fault every
// 4 KiB.
constexpr std::size_t kKeptLine = 16 << 20;
thread_local std::string t_line;

std::string& encoded_line(Message parts) {
    t_line.clear();
    // With room for the line end too: growing for it alone would double the
    // buffer (a copy of the line, and a line over half the bound let go).
    t_line.reserve((size_of(parts) + 2) / 3 * 4 + 1);
    base64_append(t_line, parts);
    t_line += '\n';
    return t_line;
}

// Once the line is out: one rare longer line does not pin its size.
void let_go_of_longer_line() {
    if (t_line.capacity() > kKeptLine) std::string().swap(t_line);
}

void report_lost(Message line, Level level, std::string_view target, Message message, const std::string& error) {
    std::string encoded;
    base64_append(encoded, line);
    std::string report = "Error performing logging.\n\tattempted to log: " + encoded +
                         "\n\trecord: Record { level: " + std::string(level_name(level)) +
                         ", target: \"" + std::string(target) + "\", args: \"" +
                         joined(message) + "\" }\n\tlogging error: " + error + "\n";
    (void)!::write(STDERR_FILENO, report.data(), report.size());
}

}  // namespace

std::size_t kept_line_capacity() { return t_line.capacity(); }

void write_lines(DailyFile& file, const timespec& time, Level level, std::string_view target,
                 std::span<const Message> messages) {
    constexpr std::size_t kGather = 64 * 1024;
    const LineTime now = line_time(time);
    const std::string &day = now.day, &stamp = now.stamp;
    auto report = [&](Message message, const std::string& error) {
        line_parts(stamp, level, target, message,
                   [&](Message line) { report_lost(line, level, target, message, error); });
    };
    // A long record is encoded before the file is taken.
    auto alone = [&](Message message) {
        line_parts(stamp, level, target, message, [&](Message line) {
            const std::string& encoded = encoded_line(line);
            std::string error;
            {
                std::lock_guard lock(file.mu);
                error = file.open_for(day);
                if (error.empty()) error = file.append(encoded);
            }
            let_go_of_longer_line();
            if (!error.empty()) report_lost(line, level, target, message, error);
        });
    };
    std::string buf;
    std::size_t first = 0;  // the first record in `buf`
    auto send = [&](std::size_t end) {
        if (first == end) return;
        std::string error;
        bool opened;
        {
            std::lock_guard lock(file.mu);
            opened = (error = file.open_for(day)).empty();
            if (opened) error = file.append(buf);
        }
        // Failures are reported a record at a time, as for a record alone;
        // a file that failed to open is tried again at the next record.
        if (!error.empty())
            for (std::size_t i = first; i < end; ++i) {
                if (opened || i == first) report(messages[i], error);
                else alone(messages[i]);
            }
        buf.clear();
        first = end;
    };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (size_of(messages[i]) >= kGather) {
            send(i);
            alone(messages[i]);
            first = i + 1;
            continue;
        }
        line_parts(stamp, level, target, messages[i], [&](Message line) { base64_append(buf, line); });
        buf += '\n';
        if (buf.size() >= kGather) send(i + 1);
    }
    send(messages.size());
}

}  // namespace tellsar::log
