#include "log/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tellsar::log {

std::string os_error(int e) {
    return std::error_code(e, std::generic_category()).message() + " (os error " + std::to_string(e) + ")";
}

// A file that no longer ends where our last write left it (another process
// wrote to it since, or it was truncated), or one just opened, has its last
// byte read. Otherwise that byte is our own, and the seek is all a record
// costs beside its write.
std::string DailyFile::append(std::string_view lines) {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    bool unsure = false;
    if (size >= 0 && size != end_) {
        char last = '\n';  // so taken when the file may not be read
        if (size > 0) (void)!::pread(fd_, &last, 1, size - 1);
        unsure = last != '\n';
        ended_ = true;
    }
    end_ = size;  // short of the end if a writer slips in before ours: the next record reads it
    if (unsure) return append_after_unsure_end(lines);
    char end = '\n';
    iovec slices[2] = {{&end, 1}, {const_cast<char*>(lines.data()), lines.size()}};
    return ended_ ? write_out(slices + 1, 1) : write_out(slices, 2);
}

// Another process's line was found cut: it was killed while writing it, or
// is writing it still (the file grows as a write goes on, and ours waits for
// it). A line end put first would follow the latter's finished line as an
// empty line, so the first line goes in without one; the byte before it,
// final once our write is in, tells which it was. Until a byte of ours is
// in, the end stays as unsure as it was found.
std::string DailyFile::append_after_unsure_end(std::string_view lines) {
    const std::string_view first = lines.substr(0, lines.find('\n') + 1);
    iovec slices[2] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(lines.data() + first.size()), lines.size() - first.size()}};
    const off_t found = end_;
    if (std::string error = write_out(slices, 1); !error.empty()) {
        if (end_ == found) end_ = -1;  // the next record reads the last byte again
        return error;
    }
    // Our write leaves the descriptor at its own end.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return write_out(slices + 1, 1);
    end_ = at;
    const off_t from = at - static_cast<off_t>(first.size());
    char before = '\n';
    if (from > 0 && ::pread(fd_, &before, 1, from - 1) == 1 && before != '\n') {
        // Joined onto the cut line, which it has ended: written again, whole.
        slices[0] = {const_cast<char*>(first.data()), first.size()};
        return write_out(slices, 2);
    }
    return write_out(slices + 1, 1);
}

// What the system left unwritten (a signal, the disk filling up) is written
// by the next call; `ended_` follows the last byte that went out.
std::string DailyFile::write_out(iovec* iov, int count) {
    while (count > 0 && iov[count - 1].iov_len == 0) --count;
    while (count > 0) {
        ssize_t n = ::writev(fd_, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (end_ >= 0) end_ += n;
        auto done = static_cast<size_t>(n);
        for (; count > 0 && done >= iov->iov_len; ++iov, --count) {
            const auto* bytes = static_cast<const char*>(iov->iov_base);
            if (iov->iov_len > 0 && done > 0) ended_ = bytes[iov->iov_len - 1] == '\n';
            done -= iov->iov_len;
        }
        if (count > 0 && done > 0) {
            ended_ = static_cast<const char*>(iov->iov_base)[done - 1] == '\n';
            iov->iov_base = static_cast<char*>(iov->iov_base) + done;
            iov->iov_len -= done;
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
    if (f < 0 && errno == EACCES) f = ::open(path.c_str(), O_WRONLY | kFlags, 0600);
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
    suffix_ = day;
    return {};
}

}  // namespace tellsar::log
