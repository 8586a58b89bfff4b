#include "log/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tellsar::log {

std::string os_error(int e) {
    return std::error_code(e, std::generic_category()).message() + " (os error " + std::to_string(e) + ")";
}

namespace {

// The copies a line gets at most while another process keeps gluing its
// own lines onto them.
constexpr int kCopies = 16;

// The line of `lines` that holds byte `at`.
std::string_view line_at(std::string_view lines, size_t at) {
    const size_t before = at == 0 ? std::string_view::npos : lines.rfind('\n', at - 1);
    const size_t from = before == std::string_view::npos ? 0 : before + 1;
    return lines.substr(from, lines.find('\n', at) + 1 - from);
}

}  // namespace

// A file that no longer ends where our last write left it (another process
// wrote to it since, or it was truncated), or one just opened, has its last
// byte read where it can be. Otherwise that byte is our own, and the seek is all the look
// costs.
std::string DailyFile::append(std::string_view lines) {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    const bool moved = size >= 0 && size != end_;
    end_ = size;
    bool cut = false;
    if (moved) {
        ended_ = true;
        char last = '\n';
        // Where the byte before cannot be read, the first line goes twice in
        // one call: the second copy follows our own line end, whatever came
        // before the first, and no other process's write can come between.
        if (size > 0 && !read_byte(size - 1, last)) return put_first_twice(lines);
        cut = last != '\n';
    }
    if (!cut) return put(lines, !ended_);
    // Another process's line was found cut: it was killed while writing it,
    // or is writing it still (the file grows as a write goes on, and ours
    // waits for it). A line end put first would follow the latter's finished
    // line as an empty line, so the first line goes in without one, and
    // alone: the byte before it, final once it is in, tells which it was,
    // and a copy goes before the rest. Until a byte of ours is in, the end
    // stays unknown, so the next record reads it again.
    const std::string_view first = lines.substr(0, lines.find('\n') + 1);
    end_ = -1;
    if (std::string error = put(first, false); !error.empty()) return error;
    return put(lines.substr(first.size()), false);
}

// The lines found glued or split go again after the rest, but for those
// that begin in the first `settled` bytes, which need no copy.
std::string DailyFile::put(std::string_view lines, bool lead, size_t settled) {
    std::vector<std::string_view> again;
    std::string error = write_out(lines, lead, again);
    for (size_t i = 0; error.empty() && i < again.size(); ++i)
        if (again[i].data() >= lines.data() + settled) error = write_alone(again[i]);
    return error;
}

std::string DailyFile::put_first_twice(std::string_view lines) {
    const std::string_view first = lines.substr(0, lines.find('\n') + 1);
    std::string twice;
    twice.reserve(first.size() + lines.size());
    twice.append(first).append(lines);
    // The first copy may be glued; the second is checked as any line.
    return put(twice, false, first.size());
}

bool DailyFile::read_byte(off_t at, char& byte) { return !blind_ && ::pread(fd_, &byte, 1, at) == 1; }

// A copy is checked as any write. One that another process keeps gluing its
// lines onto is not followed for ever: the last copy goes after a line end
// of ours, in the same call, so it stands alone whatever is before it (an
// empty line, if that was a line end). In a file that cannot be read that is
// the first copy: nothing could tell whether a copy without it stands alone.
std::string DailyFile::write_alone(std::string_view line) {
    std::vector<std::string_view> again;
    std::string error;
    for (int copy = 1; error.empty() && copy <= kCopies; ++copy) {
        again.clear();
        error = write_out(line, blind_ || copy == kCopies, again);
        if (again.empty()) break;
    }
    return error;
}

// What the system left unwritten (a signal, the disk filling up) is written
// by the next call; `ended_` follows the last byte that went out. Each call
// is looked at where it landed: where our last one ended, it follows our own
// bytes (or the line end seen there), and nothing is read. Elsewhere another
// process wrote in between: the line the call went on with is split, and
// the one it began is glued when the byte before it is no line end. Either
// goes in `again`, and so does one whose byte before cannot be read. A call
// that begins with our own line end needs no look.
std::string DailyFile::write_out(std::string_view lines, bool lead, std::vector<std::string_view>& again) {
    char end = '\n';
    size_t done = 0;  // bytes of `lines` out
    const char* marked = nullptr;  // the last line put in `again` here
    while (lead || done < lines.size()) {
        iovec slices[2] = {{&end, 1}, {const_cast<char*>(lines.data() + done), lines.size() - done}};
        const ssize_t n = lead ? ::writev(fd_, slices, done < lines.size() ? 2 : 1) : ::writev(fd_, slices + 1, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // Our write leaves the descriptor at its own end.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        const off_t from = at - n;
        if (n > 0 && at >= 0 && from != end_ && !lead) {
            const bool split = done > 0 && lines[done - 1] != '\n';
            char before = '\n';
            const std::string_view line = line_at(lines, done);
            if ((split || (from > 0 && (!read_byte(from - 1, before) || before != '\n'))) &&
                line.data() != marked) {
                again.push_back(line);
                marked = line.data();
            }
        }
        end_ = at >= 0 ? at : end_ >= 0 ? end_ + n : -1;
        auto rest = static_cast<size_t>(n);
        if (lead && rest > 0) {
            lead = false;
            ended_ = true;
            --rest;
        }
        if (rest > 0) {
            done += rest;
            ended_ = lines[done - 1] == '\n';
        }
    }
    return {};
}

DailyFile::~DailyFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The file is the one of the record's own day, so a record made before
// midnight and written after it still lands beside its time stamp.
std::string DailyFile::open_for(const std::string& day) {
    if (fd_ >= 0 && day == suffix_) return {};
    return open(day);
}

std::string DailyFile::open(const std::string& day) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    const std::string path = prefix_ + day;
    // The files hold account numbers and positions: the owner's alone. A
    // symlink at the name is not followed and a FIFO there neither blocks
    // the caller nor is written to: only a regular file is.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int f = ::open(path.c_str(), O_RDWR | kFlags, 0600);
    const bool blind = f < 0 && errno == EACCES;
    if (blind) f = ::open(path.c_str(), O_WRONLY | kFlags, 0600);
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
    // Nothing is written here: a last line found cut may be one another
    // process is writing still, whose end would come after a line end of
    // ours. Its end not known, the next record reads how the file ends.
    fd_ = f;
    end_ = -1;
    ended_ = true;
    blind_ = blind;
    suffix_ = day;
    return {};
}

}  // namespace tellsar::log
