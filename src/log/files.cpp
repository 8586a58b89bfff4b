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

// What the system left unwritten (a signal, the disk filling up) is written
// by the next call; `ended_` follows the last byte that went out.
std::string DailyFile::append(std::string_view lines) {
    char end = '\n';
    iovec slices[2] = {{&end, 1}, {const_cast<char*>(lines.data()), lines.size()}};
    iovec* iov = ended_ ? slices + 1 : slices;
    int count = ended_ ? 1 : 2;
    while (count > 0) {
        ssize_t n = ::writev(fd_, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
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
    // A line cut short (a process killed while writing it) is ended first,
    // so that the next record is a line of its own; if that write fails,
    // the next record ends it.
    char last = '\n';
    if (st.st_size > 0 && ::pread(f, &last, 1, st.st_size - 1) == 1 && last != '\n')
        last = ::write(f, "\n", 1) == 1 ? '\n' : last;
    fd_ = f;
    ended_ = last == '\n';
    suffix_ = day;
    return {};
}

}  // namespace tellsar::log
